/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 1
  output: 1
END_TEST_DATA
*/
struct P { int u = 1; int v = 2; int w = 3; };
void addTo(span<int, 4>& r, int v)
{
for (auto& x : r)
x += v;
}
int sumOf(span<int, 4> r)
{
int t = 0;
for (auto& x : r)
{
t += x;
x = 0;
}
return t;
}
void setW(P& q, int v)
{
q.w = v;
}
int f(int a)
{
int i0 = a;
int i1 = 2;
int i2 = 0;
span<int, 4> s0;
span<int, 4> s1;
P p = { 4, 5, 1 };
wrap<4> w0 = (s0.size() + (a + (s0[2] + s1[3])));
wrap<4> w1 = (i1 - 3);
i1 += s1.size();
w0 = (p.v - (0 - (p.w - s1[0])));
w1 = (s1.size() + (p.u + ((0 - 2) - i0)));
p.w *= i2;
/* This replaces the 0 left by the multiplication above with i0, still equal to a, so the function
   returns its input: 1 gives 1. */
setW(p, i0);
w0 = p.u;
s1[2] -= i0;
return p.w;
}

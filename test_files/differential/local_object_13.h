/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 0
  output: 4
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
span<int, 4> s1 = { -1, -2, -4, 4 };
P p = { 2, 6, 7 };
wrap<4> w0 = ((p.u * (0 - 3)) - s1.size());
wrap<4> w1 = s1[2];
setW(p, s0[3]);
addTo(s1, i0);
setW(p, p.w);
p.v = 4;
setW(p, (0 - 3));
w0 = (0 - 2);
s0[2] -= s0[w1];
/* The one write to s0 goes to index 2, so s0[3] keeps its starting 0 and the result is 4 - 0,
   whatever addTo did to s1. */
return (s1.size() - s0[3]);
}

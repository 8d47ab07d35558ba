/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -3
  output: 0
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
span<int, 4> s1 = { -1, 0, 3, 0 };
P p;
wrap<4> w0 = (p.u + (p.w * (0 - 1)));
wrap<4> w1 = s1[2];
w1 = i2;
p.v += 3;
{
span<int, 4> t = { 0, -1, 3, -3 };
t[2] -= s1[w1];
i1 += t[2] + t[w0];
}
w0 = a;
/* With input -3, i1 is 10 and i0 is -3, so element 3 becomes 30. The return reads index -3 wrapped
   to 1, which is still 0. */
s0[3] -= (i1 * i0);
return s0[w0];
}

/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -2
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
span<int, 4> s1 = { 3, 4, -2, -2 };
P p = { 2, 3, 6 };
wrap<4> w0 = s1[2];
wrap<4> w1 = p.u;
w0 = (1 * (i2 * ((0 - 2) + 1)));
for (auto& x0 : s1)
{
x0 *= (i1 + x0);
i0 += p.u;
}
{
span<int, 4> t = { 1, -2, -2, 3 };
t[1] *= (s1[0] + i2);
i1 += t[1] + t[w0];
}
/* No statement above writes to s0, so this reads the element's starting value, the expected 0. The
   loop and the block work on s1, t and the counters. */
return s0[1];
}

/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -1
  output: -4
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
P p;
wrap<4> w0 = 2;
wrap<4> w1 = (2 - 3);
setW(p, 2);
i0 *= ((p.u + (s1[3] - i0)) + s1.size());
/* The argument is worked out before the call: p.w is 2 from the first setW, so it becomes 2 - 2 =
   0 and the return gives 4 * -1. */
setW(p, (i1 - p.w));
s1[w1] = s0[0];
s0[2] += s1.size();
s0[w0] *= s1.size();
return ((i1 + p.v) * (a + p.w));
}

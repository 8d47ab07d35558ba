/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -4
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
span<int, 4> s1;
P p;
wrap<4> w0 = p.v;
wrap<4> w1 = (p.v - i2);
i2 *= (p.u * a);
for (auto& x0 : s0)
{
x0 = (0 - 1);
i0 += x0;
}
addTo(s1, p.v);
p.u += 0;
/* The closing factor 0 settles the result for every input, although addTo has already raised the
   elements of s1 by p.v, which is 2. */
return (((p.w * s1[3]) - (s1[w1] * p.v)) * 0);
}

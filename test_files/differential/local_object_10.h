/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -3
  output: -1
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
P p = { 6, 7, 0 };
wrap<4> w0 = s1.size();
wrap<4> w1 = (s1.size() * p.u);
{
span<int, 4> t = { -1, 2, -1, 1 };
t[2] *= (p.u * (p.w - (0 - 3)));
i2 += t[2] + t[w0];
}
s0[w1] -= s1[3];
p.u -= p.w;
s0[w1] *= (s1[w1] - s1[1]);
s1[w0] *= 1;
/* The selected element of s0 is 0 by now and p.u is still 6, so the loop makes it 6. */
for (auto& x0 : s0)
{
x0 += p.u;
i1 += 2;
}
setW(p, (0 - 3));
/* Gives 6 - 7 = -1; the setW call above changes p.w, which this line does not read. */
return (s0[w1] - p.v);
}

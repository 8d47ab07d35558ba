/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -3
  output: 5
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
P p = { 8, 0, 5 };
wrap<4> w0 = s1.size();
wrap<4> w1 = i0;
/* The raw value can lie far outside 0 to 3, and wrap<4> keeps the later s0[w0] in range. */
w0 = (((s0[0] - p.w) * p.u) + 3);
{
span<int, 4> t = { 3, 1, 3, 0 };
t[0] *= (s0[0] * s0[w0]);
i0 += t[0] + t[w0];
}
i2 = s1[w0];
w0 = s0[w1];
for (auto& x0 : s0)
{
x0 = 1;
/* p.v is 0 and i1 is 2, so each of the four passes lowers i2 by 1. */
i2 += (p.v - (3 - i1));
}
w0 = (0 - 4);
i1 = p.v;
/* p.w has kept its initial 5, as f neither assigns it nor calls setW, so a does not affect the
   result. */
return p.w;
}

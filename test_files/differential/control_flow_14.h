/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -2.123725175857544
  output: -2.123725175857544
END_TEST_DATA
*/
span<float, 4> s = { 0.0f, 0.0f, 0.0f, 0.0f };
span<int, 3> n = { 0, 0, 0 };
int c0 = 0;
int t0 = 0;
struct Pt
{
int k = 1;
float v = 0.5f;
float4 q = { 1.0f, 2.0f, 3.0f, 4.0f };
};
span<Pt, 3> ps;
float4 w4 = { 0.5f, 1.0f, 1.5f, 2.0f };
wrap<3> wi = 5;
int h(int p, int q)
{
return p * 2 - q;
}
float g(float p, float q)
{
return p * 0.5f + q;
}
void bump(int& r, int v)
{
r = r + v;
}
void scaleBy(float& r, float v)
{
r = r * v;
}
int tick(int v)
{
t0 = t0 + 1;
return v;
}
void spread(float v)
{
s[1] = s[1] + v;
n[0] = n[0] - 1;
}
void scaleAll(float v)
{
for (auto& y : s)
{
y = y * v;
}
}
void nudge(span<int, 3>& t, int v)
{
t[1] = t[1] + v;
}
float f(int a, float x)
{
int i0 = a;
int i1 = 3;
int i2 = 0;
float f0 = x;
float f1 = 0.5f;
float f2 = 1.0f;
/* A nonzero a adds -x, so the sample gives 0.5 + 2.12 = 2.62; a = 0 adds w4[0] instead and gives
   1. */
f1 += ((i0 && (2 || h(i1, (2 - (n[0] * i0))))) ? (-f0) : w4[0]);
scaleAll(f0);
/* The argument is evaluated before f2 is written, so f2 becomes 1 * (1 * x) = x. */
scaleBy(f2, (f2 * f0));
for (auto& k0 : n)
{
nudge(n, n[2]);
for (auto& e1 : s)
{
e1 = (-f1);
/* h(p, 3) is odd and so nonzero, which reduces this test to whether a is nonzero. */
if ((h(Math.min(n[2], (0 - 1)), 3) ? (0 || a) : ((Math.abs((ps[0].v * Math.range(e1, 1.25f, (-1.0f)))) + Math.sign(f1)) < g(0.50f, e1))))
{
/* tick(i0) - h(4, -2) is i0 - 10. Only a = 10 makes it 0, which picks ps[2].k = 1 and returns
   here; any other a picks i2 = 0 and goes on. */
if (((!(0)) ? ((tick((i0 - (c0 + n[2]))) - h(4, (0 - 2))) ? i2 : ps[2].k) : ((0 - 2) || (0 - 1)))) { return f0; }
e1 *= (((i1 ? (0 - 1) : (0 - 2)) ? (float)(n[2]) : (-f2)) + (ps[0].v + ((k0 + 2) ? f2 : g(3.00f, x))));
}
n[1] *= k0;
bump(i0, n[0]);
}
}
for (auto& k2 : n)
{
i1 += i2;
for (auto& e3 : s)
{
/* f0 has not been written since it took x, so f returns x from the first element, the same value
   the earlier return gives. */
if (1) { return f0; }
}
f0 -= (((!((2 * k2))) ? 3.00f : (-x)) + 2.00f);
}
for (auto& e4 : s)
{
e4 += (1.25f + (((a + (h(2, (0 - 1)) - 1)) || a) ? 2.00f : (float)(c0)));
}
return 0.50f;
}

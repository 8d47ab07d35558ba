/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -0.580498456954956
  output: 0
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
if ((0 - 1))
{
for (auto& e0 : s)
{
/* Four passes add a = -4 each, leaving n[1] at -16. */
nudge(n, a);
/* s is all zero and n[2] is 0 at this point, so scaling e0 and bumping i2 both leave the values at
   0. */
if (((g(0.50f, (s[1] * (f1 - g((f2 * 0.00f), (Math.abs(3.00f) + Math.sign(3.00f)))))) - 1.25f) == (2 ? Math.map((((f1 - (0.50f + ((f0 - f0) * e0))) - Math.max(e0, e0)) - 0.00f), 2.00f, (0.5f)) : 2.00f)))
{
e0 *= (-f0);
}
else
{
bump(i2, n[2]);
}
scaleAll(f1);
i0 *= 0;
}
}
else
{
nudge(n, n[1]);
w4[wi] = Math.fmod((-f1), f0);
if (((float)(ps[1].k) >= 1.25f))
{
i0 *= n[2];
}
else
{
i1 = (!((((0 - 1) || (((0 - 2) - ((0 - 1) - a)) - (ps[0].k + i0))) <= (4 ? a : ps[2].k))));
}
}
for (auto& e1 : s)
{
scaleAll(0.50f);
for (auto& e2 : s)
{
/* h(-2, 0) is -4, times a = -4 gives 16, and i1 is 3, so e2 starts at 1; a = 0 would make it 0. */
e2 = (float)((((h((1 * (0 - 2)), (4 * i2)) - 0) * a) && i1));
if (1)
{
e2 *= f0;
n[1] -= 2;
scaleBy(e2, 2.00f);
}
else
{
e2 -= (-f1);
}
spread(s[0]);
/* The left side is 1, so c0 counts the passes where x <= 2: up to 16 for the sample, and none for
   x = 3. */
c0 += ((i1 || (0 <= Math.max(h(1, 4), (((2 + (3 * 1)) + ps[0].k) - (ps[2].k + (4 - 4)))))) == (x <= (float)(h(0, (0 - 2)))));
}
for (auto& k3 : n)
{
/* Carries the outer element into the next outer pass, which scales by f0. The first pass leaves 2
   * x = -1.16. */
f0 = e1;
}
}
/* c0 is 16, which selects 0 and then f2 * 3, so w4[2] becomes 1.5 * (3 - 0.58) = 3.63. */
w4[2] *= (((Math.max(c0, (0 - 2)) ? 0 : ps[1].k) ? f2 : (f2 * 3.00f)) + x);
scaleAll(s[3]);
f0 = 2.00f;
s[2] *= s[1];
scaleBy(f2, (float)(0));
/* The minimum is -1 - 3 = -4, so h(1, 0 + 4) is -2 and its negation returns 0. */
return (float)((!((i1 ? h(1, (tick(h(0, i2)) - Math.min(Math.min(2, (0 - 1)), ((1 * (1 - 2)) - 3)))) : c0))));
}

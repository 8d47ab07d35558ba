/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 1.8556256294250488
  output: -10.14437484741211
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
for (auto& e0 : s)
{
for (auto& e1 : s)
{
spread(e0);
/* i0 is -4 here, so the inner loop stops after one spread per e0, and n[0] ends at -4. */
if (i0) { break; }
s[2] = 2.00f;
i0 -= ((1.25f * (0.50f - (e0 - (3.00f - f2)))) >= (-f2));
}
/* 0 < 3 - (0 + 12) = -9 is false, so e0 is chosen, and e0 - (e0 - f0) leaves f0 in the element. */
e0 -= (((c0 < (tick(i1) - (tick(i2) - (i1 * i0)))) ? 1.25f : e0) - f0);
}
for (auto& e2 : s)
{
e2 = 1.25f;
for (auto& e3 : s)
{
/* e3 walks the same span as e2, so this also overwrites the 1.25 just stored through e2. */
e3 = ((-x) * (-f1));
i0 += ((!((i1 - (0 - 1)))) ? (Math.max((0 - 2), (c0 + n[0])) ? (((a * 3) + (2 - (ps[2].k + (0 - 2)))) && n[1]) : ((i2 - 4) != Math.min((0 - 2), 3))) : (4 ? ((e3 - f2) < f0) : (((1 - (a - (a * (Math.max(a, c0) * a)))) - (3 + (i2 + a))) && a)));
/* 1.5 differs from i2 = 0, so each pass takes 3 off f0. */
f0 -= (((0.50f * 3.00f) != (float)(i2)) ? 3.00f : e2);
}
for (auto& e4 : s)
{
/* -1 counts as true, so f returns during the first e2 pass with 1.8556 - 4 * 3 = -10.1444. */
if ((0 - 1)) { return f0; }
}
c0 = (((!((h(i1, ps[wi].k) * (0 - 1)))) ? ((i0 * ps[0].k) && a) : (c0 ? (0 - 1) : i2)) - ((n[1] || i2) || (((1 + ps[wi].k) - ((3 - i0) * ps[0].k)) < (0 - 1))));
}
f2 *= ((float)((!(1))) + (float)((i1 + ps[wi].k)));
for (auto& e5 : s)
{
e5 = 0.00f;
for (auto& k6 : n)
{
i2 -= i0;
}
}
/* The constant 0 selects a + 0, so a nonzero c0 gives a; a zero c0 gives 1 or 0, depending on
   whether i2 differs from 4. */
return ((!(c0)) ? (float)((4 != i2)) : (float)((0 ? h(ps[1].k, h(2, ps[1].k)) : (a + 0))));
}

/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -2.7327561378479004
  output: 2.1616342067718506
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
f0 *= (-f1);
for (auto& k0 : n)
{
/* The double negation turns the comparison into 0 or 1, so only an element equal to 6 would raise
   i1. */
i1 += (!((!((((0 - 2) + k0) == 4)))));
}
f0 = (float)((0 - 1));
i0 += n[2];
if ((ps[wi].k || 4))
{
for (auto& e1 : s)
{
/* 3 != -1 holds, so the factor is 1 and i2 is kept. */
i2 *= (((1 ? (2 + 3) : a) ? (4 ? (0 - 1) : h(n[0], (0 - 1))) : (0 - 1)) && (Math.max((s[1] * (0.00f * e1)), 3.00f) != (-f2)));
i2 += (((2 ? c0 : h(c0, 1)) || (2 ? i2 : (0 - 2))) ? (!((!(1)))) : ((i0 && a) > ((i2 - (2 * 4)) && 4)));
if ((2.00f != (-f0)))
{
/* A product of two 0-or-1 tests, so i2 restarts at 0 or 1 on each pass; for e1 = 0 both hold and
   it is 1. */
i2 = ((!((Math.map((0.0f), 2.00f, (g(w4[2], (e1 * e1)) + 2.00f)) < e1))) * (((0 - 2) ? 3 : (0 - 2)) >= Math.max((h((tick(a) - h((0 - 1), (0 - 2))), 4) * 4), 1)));
/* -4 + 16 + 1 is 13, so Math.min(1, ps[0].k) = 1 is picked and the branch runs. */
if ((((c0 + (a + (tick((4 * 4)) - (0 - 1)))) ? Math.min(1, ps[0].k) : c0) || (3 ? 0 : ((tick(2) - (2 * (Math.min((0 - 2), 0) * i2))) * 2))))
{
/* k <= k - 2 is 0 and 4 == 0 is false, so i0 becomes 0. The update of i1 below reads that 0. */
i0 *= (4 == ((2 || (tick(i0) - (tick((0 - 1)) - ps[0].k))) ? (ps[1].k <= (ps[1].k - 2)) : (4 * 0)));
spread(f1);
/* With i0 at 0 the second arm applies: Math.min(-4 + 0 + 2, -1) is -2, so i1 gains 2 per pass and
   goes from 3 to 11. */
i1 -= (((2 ? i2 : 2) && i0) ? ((4 == (i0 * i2)) || i1) : (((a - i2) || Math.min((tick(c0) - (2 * h((tick((Math.min(a, 3) - 3)) - a), 1))), (a + Math.max(2, 2)))) ? (3 ? Math.min(((a + i0) + 2), Math.min((0 - 1), 0)) : 0) : (0 - 1)));
}
else
{
i0 = ((e1 > (-f1)) || (((0 - 1) || (0 - 2)) || ((0 - 2) && 0)));
}
}
else
{
c0 += (((0 - 1) ? (0 - 1) : (0 ? (0 - 2) : 2)) || (((tick(i1) - a) ? c0 : n[2]) > ((0 - 2) || (h(((0 - 2) + ps[0].k), (0 - 1)) - c0))));
}
}
}
/* Four spread calls left n[0] at -4, so the selector is Math.min(1, -16), nonzero. Math.range
   gives its upper limit 0, abs and sign cancel as 1 - 1, and Math.map gives 0.5 + 1.5 * -2.108 =
   -2.662. The result is -0.5 - (0 - 2.662) = 2.162. */
return (((g(ps[2].v, (1.25f + (0.00f - 2.00f))) != f2) ? Math.min(1, (c0 + (n[0] * 4))) : (tick((3 + a)) - (tick((2 - Math.max(2, n[2]))) - (((0 - 2) * 0) * i2)))) ? ((-f1) - (Math.min(0, i2) ? (ps[2].q[3] + s[1]) : (Math.range(2.00f, 2.00f, (0.0f)) - (((Math.abs(f2) + Math.sign((x + Math.min(x, 2.00f)))) - Math.map((x + g((1.25f + 0.00f), 0.00f)), f1, (2.0f))) - s[3])))) : (float)((Math.max(i1, a) < 1)));
}

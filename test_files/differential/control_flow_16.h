/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 1.5717592239379883
  output: 7.571759223937988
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
for (auto& k0 : n)
{
/* The factor is a copy, so it stays the same while scaleAll rewrites s[2] itself. */
scaleAll(s[2]);
bump(i1, (c0 || (2 ? ((((k0 * i2) + a) * ps[0].k) || (0 - 1)) : ((0 - 2) || k0))));
for (auto& e1 : s)
{
/* On the first outer pass k0 is n[0], which spread lowers, so k0 reads -1, -2, -3, -4 in turn. */
spread(0.50f);
/* Math.max(-2 * 0, -1) is 0 and cancels the k0 term, so the condition is 1 - 0 and each pass
   subtracts -f1. Twelve passes add 12 * 0.5 = 6, taking 1.57 to 7.57. */
f0 -= ((((Math.max(((0 - 2) - k0), i2) - (0 - 2)) || 4) - (Math.max((((k0 * k0) * 0) * Math.max(i0, i1)), ps[0].k) * (k0 * (h(c0, (ps[2].k * 3)) * Math.max(((0 - 2) * 0), (0 - 1)))))) ? (-f1) : (float)((((0 - 2) - ((n[2] + k0) + (((k0 - (h(2, ((tick(4) - (3 - ((3 + Math.max(3, (a * 1))) - 0))) * (((2 + ps[wi].k) + (3 * (3 - (k0 * ps[0].k)))) * (0 - 2)))) * (tick(Math.max((((Math.max(2, 4) * (0 - 2)) + 1) + (0 - 1)), 3)) - i2))) - (0 - 2)) + k0))) > 1)));
scaleAll(s[1]);
i2 += (0 - 1);
}
/* The first pass adds the lowered n[0] = -4, so i0 goes from -4 to -8; the other two elements are
   0. */
bump(i0, k0);
}
for (auto& k2 : n)
{
for (auto& e3 : s)
{
/* The first test is k2 - 3, so e3 becomes -f1 = -0.5 unless k2 is 3. */
e3 = (((1 - (4 - k2)) && (0 - 2)) ? (-f1) : ((a + 3) ? (2.00f - (3.00f * 1.25f)) : ((2.00f - 0.50f) + e3)));
scaleAll(e3);
/* f1 is still 0.5, so the || holds and i1 is 1; the return in the loop over k4 depends on this. */
i1 = (Math.min((2.00f == f0), (e3 <= 2.00f)) || (0.50f >= f1));
spread(s[0]);
if (((0 - 1) * (ps[1].k && k2)))
{
e3 += (-x);
}
/* Gives 2 * f2 - 1 for nonzero k2 and 2 * f2 for 0. f2 stays 1 over the four passes on n[0], then
   doubles eight times to 256. */
f2 += ((float)((k2 ? (0 - 1) : 0)) + f2);
}
}
bump(i0, ((Math.abs((-f0)) + Math.sign(1.25f)) <= 2.00f));
for (auto& k4 : n)
{
bump(i0, ((((tick(Math.max((k4 + ((0 - 1) - 4)), i2)) - k4) || (0 - 2)) == (k4 >= (0 + ((k4 * ((0 - 2) * ps[0].k)) * k4)))) ? ((k4 ? ((1 * h((0 - 2), ((0 - 1) * 1))) * k4) : (4 - 3)) && (3 * k4)) : ((k4 ? a : ps[2].k) ? (0 - 2) : ((0 - 2) ? (0 - 2) : (0 - 1)))));
for (auto& e5 : s)
{
e5 = 2.00f;
nudge(n, k4);
i1 -= c0;
scaleAll(s[1]);
/* 0 * 4 picks i1 = 1, and g(1.25, 2) = 2.625 is above 2, so 1 == 1 returns f0 = 7.57 on the first
   element. */
if ((((0 * 4) ? (4 * c0) : i1) == (g(1.25f, 2.00f) > 2.00f))) { return f0; }
}
scaleAll(x);
/* The outer || reduces either choice to 0 or 1. */
ps[2].k = (((ps[2].q[2] <= Math.map((2.0f), 1.25f, f0)) ? Math.max(1, (ps[1].k + (0 - (0 - 1)))) : (Math.max(a, ((n[1] - 3) - k4)) ? k4 : k4)) || (k4 > ((0 - 1) != i2)));
}
for (auto& e6 : s)
{
for (auto& k7 : n)
{
c0 *= ((((tick((tick(((c0 * a) - 4)) - (Math.min(k7, k7) * 3))) - k7) ? 2 : ps[2].k) ? (!((0 - 1))) : (Math.max(i0, k7) ? (tick((i2 + 4)) - k7) : ps[1].k)) ? ((((e6 + ((2.00f * e6) * e6)) - x) == 0.50f) ? ((((2 * h(k7, (k7 + ((0 - (0 - 1)) + 0)))) + k7) - (0 - 2)) || k7) : (!(4))) : i2);
nudge(n, i2);
i2 += ((((i2 * 3) ? i2 : Math.max((0 * 0), i0)) * (i1 && h((tick(4) - h((0 - 1), 3)), k7))) && k7);
if (k7) { continue; }
}
for (auto& k8 : n)
{
scaleBy(e6, 2.00f);
/* Has to follow the doubling above: when e6 is s[0], spread adds the doubled value to s[1]. */
spread(s[0]);
ps[0].v -= ((-f1) * e6);
if ((!(4)))
{
i0 = (e6 <= e6);
scaleAll(e6);
f1 += e6;
}
else
{
spread(e6);
/* The factor is 0 or 1, so f2 is kept or cleared; a negative a clears it. */
scaleBy(f2, (float)(((1 <= a) && ps[0].k)));
}
}
for (auto& k9 : n)
{
nudge(n, n[1]);
if ((((c0 - 1) < (Math.max((ps[wi].k * Math.max(((h(2, 3) * (k9 + i1)) * ((0 - 1) - c0)), c0)), (tick((0 - 1)) - k9)) - n[0])) + (k9 > 1)))
{
scaleBy(e6, w4[1]);
f1 += ((((((0 - 4) * (a * (i0 - (0 - 1)))) + k9) || k9) ? ((3 + 2) && i0) : i0) ? 0.50f : 0.50f);
}
scaleBy(f2, 0.00f);
}
}
return (-f1);
}

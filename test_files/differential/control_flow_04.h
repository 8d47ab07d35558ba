/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 3.3988523483276367
  output: 3.3988523483276367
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
/* v is a copy, so scaleAll(s[1]) multiplies every element by the old s[1]; with a reference the
   factor would change midway. */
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
/* -2 can't equal a comparison result of 0 or 1, so i1 keeps its 3. */
if (((0 - 2) == (2 <= 1)))
{
i1 += (((3 || 2) > ((2.00f - g(g((s[3] * 3.00f), (((Math.map((-1.0f), ((e0 * e0) + 0.50f), 1.25f) * e0) * x) - 1.25f)), 0.00f)) != f0)) || (((0 - 2) ? 4 : 3) || (0 && i2)));
}
scaleAll(s[1]);
for (auto& k1 : n)
{
scaleBy(e0, 0.50f);
/* For k1 = 0 both maxima give 0, the choice falls on k1 itself, and the product 0 doesn't skip the
   pass. */
if (((Math.max(k1, Math.max((k1 * Math.min((tick(i0) - (0 - 2)), (0 - 1))), (0 - 2))) ? 4 : k1) * (1 && ((3 * (h(i1, (1 * Math.min(k1, Math.min(k1, n[1])))) + i1)) * ((i1 - k1) - (0 - 2)))))) { continue; }
/* Math.min(..., i2) is at most i2 = 0, hence below 2, and -1 - 0 is nonzero. The value is 1, so f
   returns f0 = 3.39885 on the first k1 pass. */
if (((Math.min((1 + ((0 - 2) - (((((tick(c0) - 2) + i1) - k1) * k1) - k1))), i2) < 2) ? (((0 - 1) - i2) ? 1 : Math.min((i1 * (4 - 4)), (i0 * Math.min(((0 - 1) - 0), (tick(2) - (0 - 2)))))) : ((k1 - 1) ? (((0 - 1) * 0) + (tick(i2) - 0)) : a))) { return f0; }
}
spread(0.50f);
for (auto& k2 : n)
{
s[0] -= e0;
/* !(4) is 0, so each k2 pass goes straight on to nudge. */
if ((!(4)))
{
s[1] += f2;
if (1)
{
i2 -= (((!((h((((4 * k2) + 4) * Math.max(i1, 4)), k2) + 4))) || (((0 - 2) * i2) ? n[0] : (((tick(h(k2, 3)) - (Math.min(k2, c0) + (2 * 1))) - h(2, ((0 - k2) - k2))) * (0 - 1)))) ? (k2 && ps[2].k) : (((1 * 0) ? i1 : ps[wi].k) < (g(Math.fmod(1.25f, 0.00f), (e0 * 1.25f)) == Math.range((3.00f - 0.00f), 1.25f, (0.0f)))));
}
if (((2 ? i2 : ps[2].k) ? (((0 - 2) * ps[0].k) >= Math.max(i1, (a - (0 - 1)))) : (((tick(i2) - (tick((tick(i0) - (tick(1) - 0))) - (((3 + (0 - 1)) - (2 - 3)) + 2))) * k2) >= (((0 - 1) + 3) * k2)))) { break; }
}
nudge(n, i2);
bump(c0, 1);
/* 2 == 7, k2 && 0 and the product with 0 are all 0, so the last arm applies: e0 += e0 * e0. */
e0 += ((((0 - 1) && (k2 * ((0 - 1) + k2))) * (2 == ((3 + 3) + 1))) ? ((a ? ((1 - h((0 - 2), 1)) * 0) : 3) ? (k2 ? 3.00f : 0.00f) : ps[1].q[1]) : ((k2 && 0) ? ((2.00f * 0.00f) * (e0 - e0)) : (((ps[1].k + (0 - 1)) * 0) ? 1.25f : (e0 * e0))));
}
}
scaleBy(f1, (((2.00f == (x * (1.25f - ((Math.abs((s[2] + 3.00f)) + Math.sign(f1)) * 1.25f)))) && (i2 && 2)) ? (float)(i1) : f2));
for (auto& k3 : n)
{
for (auto& e4 : s)
{
/* 2 || i0 is 1, so each element becomes 1.0. */
e4 = (float)((2 || i0));
/* Runs four times per k3 and lowers n[0] by 4 * i1 in all, which k3 sees at once when it refers to
   n[0]. */
n[0] -= i1;
if (((float)(k3) > (k3 ? e4 : 0.00f))) { continue; }
}
if (((((0 - 1) + h((0 - 1), c0)) * k3) && ((((0 - 1) + 3) * (i1 - k3)) < 0)))
{
if (((k3 - i1) && k3))
{
/* !(4) is 0, so the else branch below is the one taken. */
if (((!(4)) && (3 ? (1 - 1) : i2)))
{
if ((!((!(((0 - 1) - ps[0].k))))))
{
i0 = (((Math.max((((0 - 2) + (2 - k3)) + h(0, (0 - 1))), (ps[2].k - 1)) ? k3 : 1) == (2 && (3 * 3))) || (f2 != ((4 * i1) ? 2.00f : 0.00f)));
i2 = i1;
}
else
{
f2 += (float)((g(Math.range(0.00f, s[2], (2.0f)), 3.00f) <= (float)(k3)));
}
}
else
{
f0 -= (0.50f + f1);
scaleAll(s[1]);
/* The outer operator is a comparison, so i1 becomes 0 or 1. */
i1 = ((float)((((Math.abs((3.00f + (Math.abs(Math.fmod(0.00f, 3.00f)) + Math.sign((s[1] * (2.00f - g(0.50f, 3.00f))))))) + Math.sign(ps[0].v)) + Math.max(f0, (Math.range(f2, f0, (2.0f)) - x))) >= 3.00f)) != f1);
}
}
bump(i2, (((!(ps[wi].k)) || (i0 ? 0 : c0)) ? ((3.00f >= 0.50f) && k3) : (!(((0 - 2) ? i2 : (0 - 1))))));
}
for (auto& e5 : s)
{
/* The amount is a copy of n[0], so n[1] grows by n[0] on each of the four passes while n[0] stays
   put. */
nudge(n, n[0]);
i0 -= (((!(i0)) == (Math.min(1, (0 - 2)) < (0 - 1))) > ((k3 ? c0 : (2 * Math.max(0, 2))) + (3 || k3)));
}
}
nudge(n, i1);
for (auto& k6 : n)
{
/* Stores a comparison result, so k becomes 0 or 1. */
ps[1].k = (((!(c0)) ? (1 ? (0.00f * 0.50f) : x) : (a ? ps[1].q[wi] : f1)) <= (ps[wi].k ? ((tick(ps[1].k) - ps[1].k) ? f2 : 2.00f) : 0.00f));
/* 4 selects 1.25, so f2 is 1.25 * f1 and every pass stores the same value. */
f2 = ((4 ? 1.25f : (2.00f + 3.00f)) * f1);
}
/* f doesn't write q, so this is its initial last element, 4.0. */
return ps[1].q[3];
}

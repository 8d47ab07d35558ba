/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 2.180790424346924
  output: -2.180790424346924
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
e0 = s[3];
if (((!(4)) || ps[0].k))
{
/* c0 is 0 on a first call, so f0 keeps x. c0 is global and ends at -3, so a second call would add
   3 to f0 on each of the four passes. */
f0 -= (float)(c0);
}
else
{
if ((e0 >= (float)(4))) { return f0; }
}
for (auto& e1 : s)
{
if ((!((!(ps[1].k)))))
{
e1 = (-f2);
}
n[2] = 0;
if (4)
{
spread(s[3]);
/* For a = -4 the product is 7 and n[1] is picked; it is 0, so the else branch runs. For a = 3 the
   product is 0, so 3 is picked and the first branch runs. */
if ((((ps[wi].k * (3 - i0)) ? n[1] : (ps[wi].k * 3)) || (0 - 0)))
{
scaleAll(s[0]);
e1 *= (float)(((h(((0 - 2) - (h((tick(ps[0].k) - 2), (((n[0] - i2) * 0) + ((0 - 1) * i2))) * (((tick((a - (0 - 2))) - 0) + 1) - (2 * i1)))), (0 - 1)) ? a : (c0 - (c0 - i1))) == (2 || ((i2 - i1) - 1))));
ps[wi].q[0] = (((((((0 * 0) * 2) - (ps[2].k * (0 - 1))) - 3) ? (ps[0].q[wi] * 0.00f) : 0.00f) >= (float)(0)) ? g(((i1 * (tick((i2 * (0 - 2))) - Math.min(Math.min(i2, (i0 - c0)), (0 - 1)))) ? x : w4[3]), ((0 - 1) ? (f0 - (e1 * f1)) : e0)) : 2.00f);
}
else
{
/* h(1, 1) is 1, so i1 loses 0 here. */
i1 -= (h((i2 || ps[wi].k), (a || c0)) ? 0 : (!((!((i0 - (0 - 2)))))));
f1 *= 0.00f;
}
}
i1 += (((0 || ps[2].k) || (0 + ((0 - 1) * (0 - 2)))) && ((3 ? i0 : ((0 - 1) * i1)) > Math.min(2, ps[0].k)));
}
}
/* 2 == 7 is 0 and tick(0) - i2 is 0, so the factor is 2 and ps[0].k goes from 1 to 2. */
ps[0].k *= (((2 == (4 + 3)) - (tick(0) - i2)) ? 4 : 2);
f2 = ((x - (float)(2)) * ((-f0) + (2.00f - 3.00f)));
/* 1 > 1 is false, so the last comparison counts: -2 <= h(3, 0) = 6 raises i2 to 1. */
bump(i2, (((i1 || (ps[1].k + a)) > (c0 || 1)) ? (!(i0)) : ((0 - 2) <= h(3, c0))));
for (auto& k2 : n)
{
i2 += ((((2 - (0 - 1)) * (0 - 1)) > i2) != ((i2 == 2) && i1));
/* Both sides of the && hold for nonzero a, so c0 loses 1 per pass and reaches -3. */
c0 -= (((Math.max(i1, ((((0 - 2) - a) * k2) - (k2 * ps[0].k))) || a) || k2) && ((i1 && ps[2].k) || (1 || Math.max((0 - 2), 2))));
}
/* With c0 at 0 during the first loop, f0 is still x, so 2.18 returns as -2.18. */
return (-f0);
}

/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -3.0579209327697754
  output: 0.5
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
i0 = (!(i0));
scaleAll((0.0f - 3.00f));
/* 4 * (0 - 0 + a) = -16 selects 1, so tick(-5) + 1 = -4 and ps[2].k goes from 1 to 5. */
ps[2].k -= (tick((a - ((4 * ((tick(n[2]) - (h((c0 + i2), (0 - 2)) * n[2])) + a)) ? 1 : i1))) - (0 - 1));
for (auto& e0 : s)
{
e0 = ((-f2) - (float)((0 - 2)));
/* When e0 refers to s[1], this replaces the value stored just above. */
s[1] = (0.0f - 3.00f);
/* Multiplies f2 by -(2 + 2) on each pass: 1, -4, 16, -64, 256. */
f2 = ((-f2) * ((float)(2) + ((0 * 4) ? f2 : 2.00f)));
n[0] = n[0];
for (auto& k1 : n)
{
/* In the first e0 pass 0 < 6 contributes 0 and k1 = 0 gives !(0) = 1, so c0 drops by 1 per k1 and
   reaches -3. */
c0 += (tick((!((c0 < (tick(4) - ((0 - 1) - 1)))))) - (!((h(k1, Math.max(1, ps[2].k)) ? (3 * k1) : Math.min((3 - 0), 0)))));
}
n[2] -= n[2];
if ((c0 ? i1 : (c0 || (i1 + 1))))
{
/* Math.fmod(0, 0) isn't 1.25, so this asks whether 4 + c0 > 0; the first pass has 4 - 3 = 1. */
if ((((0 - 1) ? (4 + c0) : (ps[2].k - 3)) > (Math.fmod(0.00f, 0.00f) == 1.25f)))
{
n[1] += 1;
bump(i0, (((i1 ? c0 : 1) ? i2 : (Math.max(Math.max(c0, (((i0 * i1) + a) - (tick(1) - ((4 - i1) + 0)))), n[0]) || i1)) || ((Math.map((0.5f), 3.00f, g((e0 + ((x * x) + 2.00f)), (f1 - Math.map((-1.0f), (0.00f - e0), Math.min((e0 - f0), (x * f0)))))) - (e0 + s[0])) != (3 ? 0.50f : 1.25f))));
scaleAll(s[0]);
/* !(4) is 0, so the else branch runs and the return of f0 inside isn't taken. */
if (((i1 ? (1 + 0) : ((0 - 2) * n[0])) && (!(4))))
{
if ((3 <= 4)) { return f0; }
nudge(n, i1);
if ((2 * (0 - 2)))
{
f0 *= 3.00f;
}
else
{
spread(1.25f);
c0 *= ((i0 ? (a ? 1 : 4) : (4 || (tick(3) - (0 - 1)))) ? (i0 ? ((a - c0) && 3) : c0) : ((e0 == (x + (3.00f - x))) ? (ps[0].k - a) : (!(1))));
}
}
else
{
/* n[2] was zeroed above, so for a = -4 the right side is -4 or -1. Neither 0 nor 1 is below that,
   so k becomes 0. */
ps[wi].k = ((!((i1 || i0))) < ((e0 >= w4[0]) ? h(n[2], Math.max(4, a)) : (2 - 3)));
i1 *= i0;
}
}
}
}
for (auto& k2 : n)
{
/* Three passes take f1 from 0.5 to -1. */
f1 -= 0.50f;
}
return 0.50f;
}

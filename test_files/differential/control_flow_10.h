/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -1.5146942138671875
  output: 2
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
/* Wraps to 5 % 3 = 2, so ps[wi] is the last element of ps. */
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
/* Writes both s[1] and n[0], so a caller looping over s or n by reference sees the change in
   mid-loop. */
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
f0 += x;
for (auto& e0 : s)
{
e0 = (3.00f - 0.50f);
for (auto& k1 : n)
{
ps[1].k -= (ps[1].q[2] > 2.00f);
/* The left side is the constant 2 and the right side is 0 or 1, so f goes on; ps[1].k drops 12
   times, from 1 to -11. */
if (((4 ? 2 : k1) <= (ps[wi].k < 3))) { return f0; }
}
}
for (auto& e2 : s)
{
spread(s[1]);
for (auto& e3 : s)
{
/* i2 is 0 here, so 1.25 is stored only when i1 equals tick's -1. i1 runs 3, 1, -1, -3 over the
   outer passes, so only the third pass stores 1.25. */
e3 = ((i2 == (tick((0 - 1)) - i1)) ? 1.25f : (0 ? ((Math.abs((2.00f + 3.00f)) + Math.sign(((0.50f - g(e3, (f2 * 3.00f))) + x))) - 1.25f) : 3.00f));
ps[wi].k -= (((3.00f == (1.25f * Math.range(f2, (e2 - 0.00f), (2.0f)))) * (h(1, (i2 + 1)) && ps[0].k)) ? (((0 - 1) ? (0 - 2) : i0) - (!(ps[2].k))) : ((!((0 - 2))) ? (!((ps[2].k - (((i0 * 3) + h(i1, c0)) * (0 - 2))))) : (0 - 1)));
}
for (auto& k4 : n)
{
/* e2 is an element of s, so three doublings turn the 3 just stored into 24. s[3] keeps that 24
   because no later pass overwrites it. */
scaleBy(e2, 2.00f);
n[2] *= k4;
ps[0].k -= h(c0, ((!(0)) && (k4 ? (3 * (0 - 2)) : ps[wi].k)));
}
i1 -= (((!(4)) ? (0.50f >= Math.range((Math.map(0.00f, (w4[wi] - Math.max(e2, 1.25f)), (0.5f)) * f0), x, (2.0f))) : (3.00f != e2)) + ((((tick(Math.max((0 - 2), i0)) - (0 - 2)) * c0) <= 4) || (1 > (tick((2 - ps[wi].k)) - 3))));
}
for (auto& k5 : n)
{
if (((((2.00f - 1.25f) - 2.00f) > (w4[0] + s[0])) && (ps[2].k == h((2 * a), a)))) { return f0; }
/* i1 is -5 by now, so each pass adds k5 and i2 becomes the sum of n, -4 after four spread calls. */
bump(i2, (i1 ? ((3 || ((0 - 2) * (k5 * (0 - 2)))) ? (((tick(ps[0].k) - k5) - k5) ? k5 : k5) : (!(Math.max(1, k5)))) : (((k5 - (0 - 2)) + 3) ? (1 ? Math.min(ps[wi].k, k5) : (tick(2) - 1)) : (2.00f > Math.map((0.0f), x, (0.00f - 1.25f))))));
w4[3] -= 0.50f;
}
spread(s[0]);
c0 *= ((!((0 - 1))) * ((((0 - 1) + (0 - 1)) ? a : ((0 * h(a, a)) * 4)) ? ps[wi].k : (f2 < 1.25f)));
/* i2 * 2 is -8, so -f0 = 3.03 is the value to limit. It lies below s[3] = 24, but the upper limit
   2 has the last word and gives 2. */
return Math.range(((i2 * 2) ? (-f0) : (c0 ? 0.50f : 0.00f)), s[3], (2.0f));
}

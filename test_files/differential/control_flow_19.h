/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 3.114985942840576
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
/* Halfway between 1 and c0 = 0 is 0.5, so three passes lower f0 from x to x - 1.5. */
f0 -= Math.map((0.5f), (float)((((0 - 2) + ((4 + (0 - 1)) - k0)) || (0 - 1))), (float)((i2 ? 2 : c0)));
w4[0] -= 0.50f;
}
for (auto& k1 : n)
{
/* tick(-2) - a is 2 for the sample, so the || holds whatever fmod gives. k1 is 0, so tick(2) - 0
   is negated and ps[2].k becomes 0. */
ps[2].k = ((((Math.fmod(3.00f, 0.00f) + x) != x) || (tick(((0 - 2) + c0)) - a)) ? (!((k1 ? 1 : (tick(2) - k1)))) : ((f2 > 3.00f) ? (k1 ? ((0 - 1) - c0) : a) : (0 - 1)));
i0 = i2;
ps[1].k -= ((((k1 - 1) == (((0 + h((tick(k1) - i1), ps[1].k)) * (((0 - 1) - i1) * 3)) * 0)) ? (-f2) : ((((0 - 2) - k1) - k1) ? 0.50f : ((0.50f - ((f1 * 0.00f) - g((0.00f * s[1]), (Math.abs(f0) + Math.sign(f2))))) + 3.00f))) < ((k1 ? c0 : (tick(0) - Math.min(1, i1))) ? 0.00f : ((0.50f - 0.00f) + 3.00f)));
}
/* 0 - (0 + 2) is -2, so the || stores 1 in ps[0].k. */
ps[0].k = (((1 && i0) - (tick((0 * i1)) - (0 - 2))) || (!(((ps[0].k * a) && Math.min(3, (c0 * 0))))));
spread(s[3]);
for (auto& e2 : s)
{
e2 -= e2;
for (auto& k3 : n)
{
/* e2 was just zeroed and the other side is 0.5 + (1 - 2) = -0.5. They differ, so i2 gains 0. */
bump(i2, (!(((e2 != (0.50f + (f2 - 2.00f))) ? (!(0)) : ((0 - 1) != ((0 - 2) * ps[0].k))))));
e2 *= (-x);
}
}
n[1] = i2;
for (auto& k4 : n)
{
for (auto& e5 : s)
{
spread(2.00f);
/* Runs 4 * 3 = 12 times, taking i1 from 3 to -21, which the return expression reads. */
i1 -= 2;
ps[2].v = 3.00f;
/* Each pass overwrites the last, so q[1] ends up holding s[3]. */
ps[1].q[1] = e5;
}
}
/* 2 * x = 6.23 is compared with 1 - (-4) = 5. They differ, so 0 + 1 - 21 = -20 selects 2; x = 2.5
   would match and give 2 as well. */
return ((0 - 2) ? (((ps[2].q[0] * (2.00f * x)) == (ps[1].q[0] - Math.map(3.00f, 0.50f, (-1.0f)))) ? (float)(2) : (((i2 - (0 - 1)) + i1) ? 2.00f : g(0.00f, 3.00f))) : (float)((1 > (a * i0))));
}

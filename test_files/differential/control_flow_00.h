/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -3.992116928100586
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
/* The globals keep their changes after the call, so the numbers given here hold for a first call
   with -4 and -3.992. */
float f(int a, float x)
{
int i0 = a;
int i1 = 3;
int i2 = 0;
float f0 = x;
float f1 = 0.5f;
float f2 = 1.0f;
/* i2 starts at 0, so this product leaves it at 0 whatever the right side gives. */
i2 *= ((!(i1)) ? ((((((h((4 - i0), a) * (0 - 1)) + 4) * 3) - i0) ? 4 : i1) || Math.max(i2, h(i2, h((0 - 2), (a + 0))))) : ((i0 >= (i0 - 1)) ? (f0 == 0.00f) : (Math.map(0.00f, s[3], (0.0f)) < 2.00f)));
for (auto& e0 : s)
{
/* The factor ps[2].k * 0 makes the test 0, so all four passes take the else branch: f0 gains 5 in
   total and f1 ends at -1. */
if (((i0 ? (((c0 + i1) * a) * (i0 - n[2])) : h(ps[1].k, (n[2] * (0 - 1)))) * (ps[2].k * 0)))
{
if (((0.50f < 2.00f) && (1 * 2)))
{
if (((i1 ? (i1 - n[1]) : (0 - 1)) ? ((ps[wi].k + ps[2].k) ? 0 : 3) : (ps[1].k && i0))) { continue; }
}
if (((!(i1)) == (c0 || (0 - 2))))
{
ps[1].k = i1;
bump(i2, (x < (i0 ? f2 : (c0 ? f0 : 3.00f))));
}
}
else
{
f0 += 1.25f;
f1 = (-f2);
}
}
for (auto& e1 : s)
{
e1 = (float)((tick(c0) - 4));
/* Adds 1 on the first pass only, because the inner loop below multiplies f1 by 0. */
f0 += (i1 ? (-f1) : (float)((2 ? ps[0].k : 1)));
ps[1].k += (!((((tick(ps[wi].k) - ps[0].k) ? (tick(a) - 0) : a) != (((c0 + c0) - (((ps[wi].k + 3) * i2) * (Math.max(3, a) - (((0 - 1) * Math.max((3 * ps[2].k), Math.max((i0 * i2), (0 * a)))) - (4 + i1))))) + 4))));
for (auto& k2 : n)
{
f1 *= 0.00f;
e1 *= (-f1);
/* e1 was just zeroed, so it becomes -(h(1, 0) * 0.5 + x) = -(1 - 3.992) = 2.992. */
e1 -= g((float)(h(1, (((k2 * (0 - 1)) + (i2 * 0)) * n[0]))), x);
}
}
scaleBy(f0, x);
/* With i2 = 0 the left side is 0, while !(Math.min(0, 1)) is 1; 0 == 1 gives the expected 0. */
return (float)(((ps[2].k ? (i2 * (c0 * (tick((1 + 4)) - 4))) : i1) == (!(Math.min((0 * (0 - 2)), 1)))));
}

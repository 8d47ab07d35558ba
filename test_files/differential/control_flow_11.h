/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -3.666951894760132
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
i1 *= 4;
/* A nonzero a or ps[0].k makes the negation 0, so the last comparison decides: 0 != 3.67 sets i0
   to 1. */
i0 = ((!((i0 || ps[0].k))) ? ((1 || (1 + (i1 + (c0 * 4)))) || (Math.min((i1 - a), (0 - 2)) * (3 * (0 - 2)))) : ((s[3] * f2) != (-f0)));
c0 = ps[1].k;
for (auto& e0 : s)
{
e0 = e0;
for (auto& e1 : s)
{
e1 = (-f2);
/* The left side is 1, because 2 * -2 + 2 is nonzero, and 2 < 1 is 0. As 1 < 0 is false, the else
   branch runs. */
if (((i2 || ((2 * (0 - 2)) + 2)) < (2 < 1)))
{
e1 = (g((x - ((x + 1.25f) * s[1])), 0.50f) + e1);
e1 = (((i0 < (Math.max(2, 3) * ps[wi].k)) <= (a && 1)) ? w4[3] : ((w4[wi] < e1) ? 2.00f : 2.00f));
}
else
{
/* e1 was just set to -1, so f0 loses 1 on each of the 16 inner passes. */
f0 -= (float)((!((1.25f <= e1))));
}
}
/* e0 is -1 by now, since the inner loop wrote the same span. g gives 1, adding 0.5 makes 1.5, and
   i0 gains 0. */
bump(i0, (0.50f >= (g(e0, (f1 - e0)) - (-f1))));
}
i2 -= c0;
/* The constant 2 selects ps[2].k, so the arm with tick is not evaluated and t0 is untouched.
   ps[2].k is 1, hence the result 0. */
return (float)((!((2 ? ps[2].k : ((1 - (2 * i1)) - (tick((0 - 1)) - (4 - (i0 + h(0, i0)))))))));
}

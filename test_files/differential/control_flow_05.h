/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 1.2465944290161133
  output: 8.414512634277344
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
/* k0 = 0 gives the factor 3 * 0.5 = 1.5. Each k0 is still 0 when its pass starts, so f0 grows to x
   * 3.375. */
scaleBy(f0, ((!(k0)) ? ((3.00f + 0.00f) * (k0 ? 0.00f : 0.50f)) : ((a ? k0 : a) ? f1 : (-x))));
for (auto& k1 : n)
{
n[2] -= i2;
/* 2.5 doesn't equal a finite value times 0, so i0 loses 0. */
i0 -= ((0 ? (((0 - 2) * (((a * 4) + 4) * ps[2].k)) ? Math.min(0.00f, 2.00f) : (3.00f - 0.50f)) : (3.00f - 0.50f)) == ((f0 + ps[2].v) * 0.00f));
bump(i2, (3.00f < (float)(k1)));
/* s[3] is 0, so this clears s, including what spread added to s[1] on the previous pass. */
scaleAll(s[3]);
if ((((3 + ps[0].k) || n[2]) || (!(1))))
{
f0 += (float)(i2);
/* Lowers n[0], which k0 refers to in the first outer pass, so k0 is -3 when it scales f1 below. */
spread(x);
f2 = (((((tick(3) - k0) * h(k0, h(((i2 * k0) + i1), (i2 + 3)))) ? k1 : ps[0].k) ? x : f1) - (float)(0));
}
}
scaleBy(f1, (float)(k0));
}
/* The closing (0 - 1) makes the right side 1, which a comparison result can't exceed, so i2 gains
   0. */
bump(i2, (((float)(ps[wi].k) < (c0 ? 2.00f : 0.50f)) > (((((a - i1) - c0) * (tick(1) - Math.max(h(a, (ps[2].k * 4)), i0))) * ps[0].k) || (0 - 1))));
f1 -= 0.50f;
s[1] = 0.50f;
i2 = ((Math.min((1.25f - (f0 * 2.00f)), 1.25f) <= (0.00f + s[2])) ? (((((tick(Math.max((h((0 - 1), 3) - (0 - 1)), 4)) - 2) + (0 - 1)) - (((i0 * 4) * (ps[0].k - 4)) * (0 - 2))) ? (((4 + (tick(i0) - i2)) - ps[2].k) * 1) : ps[1].k) > (a ? ps[2].k : i1)) : 0);
/* && 0 rules out the first arm, leaving 2 * 1.24659 * 3.375 = 8.41451. */
return ((ps[0].k && 0) ? 2.00f : ((float)(2) * f0));
}

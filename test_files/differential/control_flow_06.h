/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -0.905663251876831
  output: 3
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
/* (0 - 3 + 3) * i0 is 0, so c0 + i0 = -4 decides, and the resulting -2 lets the branch run. */
if ((((((i2 - 3) + i1) * i0) ? ps[2].k : (c0 + i0)) ? (0 - 2) : (c0 ? c0 : c0)))
{
n[1] = 3;
for (auto& k0 : n)
{
/* Three multiplications by a = -4 take ps[2].k from 1 to -64. */
ps[2].k *= a;
}
}
f0 -= (-x);
/* (3 - f0) + f0 leaves 3, so the second argument of g comes to -2.5 - x, apart from rounding. */
f2 += (f0 - ((a ? (g(0.50f, ((0.50f - (0.00f + x)) - ((3.00f - f0) + (f0 - 0.00f)))) - f1) : (w4[2] * 3.00f)) * (2.00f * (((Math.max((0.00f - ps[1].v), f0) * f0) * 3.00f) * ((f2 - 0.50f) + ps[0].v)))));
for (auto& e1 : s)
{
e1 = e1;
f1 -= (-f0);
for (auto& k2 : n)
{
/* The condition contains nonzero constants, so f0 is replaced by 0 or 1, and the last k2 decides
   which. */
f0 = (((a || (0 - 2)) || (4 || i1)) ? (float)((Math.max((i1 * 4), ((0 - 2) + k2)) == Math.max(3, (((k2 - (k2 * ((tick(h((1 * h((k2 * (0 - 1)), k2)), 4)) - (0 - 2)) * (k2 * i1)))) - h((tick(2) - i1), h(k2, Math.min((0 - 1), 3)))) - 4)))) : 0.00f);
}
spread(2.00f);
for (auto& k3 : n)
{
c0 -= (((1 || (0 - 2)) ? ((1 - k3) ? f0 : ((f0 + (0.50f * 0.50f)) * e1)) : e1) > (-f1));
/* a = -4 differs from the 0 or 1 on the right, so c0 is multiplied by 1. */
c0 *= (a != ((!(c0)) && a));
if (k3)
{
scaleBy(e1, e1);
/* i2 is 0, so i2 + 1 = 1 and its negation skips the block for a nonzero a. */
if ((!((a ? (i2 + 1) : (a - ((0 - 1) + c0))))))
{
s[0] -= e1;
/* h(k3, 1) = 2 * k3 - 1 is odd, so an even a such as -4 can't match it. */
if (((a == h(k3, 1)) && (Math.min((0 - 2), k3) ? k3 : ((i0 + k3) - c0))))
{
ps[wi].k += (k3 < ((k3 ? (f0 * x) : (3.00f - 3.00f)) <= (float)(2)));
}
else
{
if (((!(k3)) || (0.50f == s[2]))) { break; }
nudge(n, 1);
/* 2 is true, so the test after this if/else is reached only through the other arm. */
if (2) { continue; }
}
if (((4 || ((tick(k3) - (0 - 1)) - 4)) ? (((3 + (a + Math.min(2, i0))) * (k3 + Math.max(k3, ps[1].k))) && i0) : (k3 || 4)))
{
nudge(n, n[0]);
e1 = e1;
i2 -= ps[0].k;
}
}
}
else
{
if ((!(ps[1].k)))
{
if ((h(k3, a) ? (4 ? 3 : 1) : (k3 || i1)))
{
spread(s[2]);
f0 *= (-f1);
i0 += 4;
}
n[2] *= 1;
e1 *= e1;
}
else
{
/* Taken for k3 = 0 while ps[1].k is nonzero. */
scaleBy(e1, (-x));
}
}
}
}
/* A constant, so the loops above affect only the globals and not the result. */
return 3.00f;
}

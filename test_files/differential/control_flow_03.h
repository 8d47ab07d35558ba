/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -2.448890209197998
  output: -0.5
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
/* The first argument is 1 - 1 = 0. f1 isn't written again and the expected -0.5 is -f1, so this
   call has to add 0. */
f1 += Math.range(((0.50f * 2.00f) + (float)((0 - 1))), 0.50f, (0.0f));
/* The header input gives 1 - 0 = 1 and takes this branch; a = 0 on fresh globals gives 1 - 1 = 0
   and takes the else branch. */
if ((tick(Math.max(ps[1].k, n[0])) - (!(i0))))
{
/* i0 is nonzero, so the test is 0 >= f2 with f2 = 1, and ps[2].k stays as it is. */
if (((ps[wi].k || i0) ? (0.00f >= f2) : (2.00f == 0.50f)))
{
ps[2].k -= ((!((0 - 1))) ? ((((i0 - (0 - 2)) + ((0 - 1) - ((tick(n[1]) - 1) - c0))) ? ((0 - 2) * 2) : (h((i1 + ((((0 - 1) * i2) - (0 - 2)) - 1)), ((0 - 2) - 2)) * (0 - 1))) ? a : (a && h((c0 + (0 - 1)), (((ps[1].k + a) - 1) + Math.min(((3 * a) * i2), (h(c0, (n[0] - Math.max(1, Math.max((0 - 1), i2)))) * i1)))))) : ((c0 || 3) ? n[0] : (0 - 2)));
}
}
else
{
for (auto& k0 : n)
{
/* i2 is 0, so !(-1) + 0 is 0 and f0 is multiplied by zero. */
f0 *= (float)(((!((i2 + (0 - 1)))) + (0 && (ps[2].k * k0))));
}
for (auto& k1 : n)
{
s[1] = s[2];
/* 0 && h(...) is 0, so k1 alone decides; a zero k1 ends in the arm with && 0 and leaves i0
   unchanged. */
i0 -= (((0 && h(3, a)) ? ((4 + (0 - 1)) ? Math.min((k1 * (0 - 1)), (k1 + k1)) : (a - (Math.max((k1 * (0 - 1)), k1) * Math.max((k1 - n[1]), k1)))) : (k1 || k1)) ? ((h((1 - ps[2].k), (tick((0 - 2)) - i0)) - a) ? k1 : (k1 ? (k1 * c0) : (k1 + (0 - 1)))) : ((3 < (k1 * (tick(1) - k1))) && (0 && (0 - 1))));
s[2] = x;
/* The closing (0 - 1) is nonzero, so the test holds whatever the earlier terms give. */
if (((((ps[2].k - (0 - 1)) * 4) ? 4 : 1) || (h(i2, (i0 - (a * a))) || (0 - 1))))
{
ps[1].k -= (((Math.max(1, c0) * 1) ? (Math.map((-1.0f), (ps[0].q[2] * (1.25f + g(((0.50f + (f1 - (g(f2, (f1 - f0)) - s[2]))) * 0.50f), x))), f0) - x) : (-f2)) > (-f1));
if (((k1 || 3) || (0 || 2)))
{
ps[wi].v += 1.25f;
i0 -= (((2 && 0) && (c0 > a)) || ((n[2] + k1) < k1));
}
else
{
i0 -= (((i1 ? Math.min(k1, i1) : 1) && (k1 || (4 + (2 - 1)))) ? (!(((0 - 2) * (1 - 1)))) : (3.00f < f0));
}
}
else
{
scaleBy(f0, x);
if ((!((!((3 - k1))))))
{
scaleBy(f0, (4 ? 1.25f : ((a || 1) ? g(f1, 2.00f) : g(((2.00f * 0.50f) * Math.max(0.50f, (g(x, 3.00f) * 3.00f))), f2))));
}
else
{
ps[wi].v += ((((((k1 * (h(Math.min((k1 - (i1 * i0)), (3 - 4)), h(2, (0 - 2))) * i0)) * 1) + k1) == k1) && h(0, (2 * c0))) ? Math.map((-f1), (k1 ? f0 : (3.00f + 3.00f)), (-1.0f)) : (-f2));
}
}
}
}
s[0] += s[1];
for (auto& k2 : n)
{
for (auto& k3 : n)
{
/* The first pass sets n[1] to -4. The next line then multiplies i0 by n[0] = 0, so later passes
   add nothing. */
n[1] += i0;
i0 *= k3;
if (0) { break; }
}
/* 3 - (k2 + 3) + k2 cancels to 0 for any k2 while ps[0].k is 1 and i1 is 3, so the negation is
   true. */
if ((!((a ? ((tick(3) - ((ps[0].k * k2) + i1)) + k2) : (0 - 2)))))
{
/* !(1) is 0 and 0 >= 4 is false, so the loop goes on. */
if (((!(Math.min(4, 1))) >= 4)) { break; }
}
}
nudge(n, a);
/* h(3, 0) = 6 makes the right side 1, and 0 >= 1 fails, so f2 falls by 1.25 to -0.25. */
f2 -= (((a == 1) >= (h((3 + n[0]), h(i0, c0)) || ((0 - 2) - (0 - 2)))) ? f0 : 1.25f);
return ((!(1)) ? 0.50f : (-f1));
}

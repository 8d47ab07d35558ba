/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 2.789821147918701
  output: 2.789821147918701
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
for (auto& e1 : s)
{
/* For k0 = 0 this is h(1, 0) = 2, so f returns f0, still equal to x, before s is touched. For a
   nonzero k0 with i2 = 0 it is h(0, 0) = 0 and the loop goes on. */
if (h((0 == k0), ((i2 * (((0 + (k0 + (4 - 3))) + ((1 * (2 + (0 - 2))) * i2)) * (h(a, k0) - (0 - 1)))) && k0))) { return f0; }
/* A nonzero ps[1].k scales by ps[2].k; otherwise the factor is at least 3. */
e1 *= (ps[1].k ? (float)(ps[2].k) : (float)(Math.max((k0 - 3), 3)));
}
for (auto& k2 : n)
{
if (3)
{
/* With i2 = 0, h(0, k2) is -k2 and the minimum is -|k2|, so the difference is |k2| and only k2 = 0
   takes the else branch. */
if ((tick((4 * i2)) - Math.min(k2, h(i2, k2))))
{
bump(i1, ((-f2) <= g((k2 ? (ps[2].v + f2) : (1.25f * (x * x))), (float)((0 - 2)))));
}
else
{
f2 *= ((ps[1].v == (-x)) ? ((0 - i1) ? 3.00f : (1 ? 1.25f : 3.00f)) : (float)((4 == 4)));
if ((((k0 + h(k2, a)) ? h((Math.min(k2, Math.max(k2, (0 - 2))) + Math.min((i0 + 1), k0)), k0) : ((c0 + k2) + 4)) ? (!((1 - 4))) : (0 || (k0 - ((tick(k2) - (tick(1) - n[2])) * h(k0, i2))))))
{
f2 += (((0.50f * g(f1, (ps[1].v - (Math.fmod(0.00f, 1.25f) * f0)))) - 0.50f) * g(Math.fmod((3.00f - f1), s[2]), (k2 ? (0.50f + 2.00f) : x)));
}
}
}
else
{
i0 += ((2 != h((1 + h(k0, (Math.max((0 - 1), 2) * 4))), 3)) && (!((Math.min(k2, i2) ? c0 : (i1 - (((c0 - ((tick(Math.min((((i2 + k0) * ((0 - 2) * ps[2].k)) - i1), 1)) - 0) + ((k0 - h((0 - 1), 4)) - (k2 + (i0 - (0 - 1)))))) - Math.min((0 - 2), (0 - 1))) + (0 - 1)))))));
}
/* h(m, 0) = 2 * m is nonzero for m of at least 3, so i0 becomes k0 when k2 is nonzero and 0
   otherwise. The last k2 decides. */
i0 = (k0 * (h(Math.max(3, (((tick(k0) - k2) * (k0 * (0 - 2))) + 3)), 0) && k2));
}
}
i2 += 0;
/* The factor is 1 only when ps[0].k and i0 are both 0; ps[0].k is 1, so i2 becomes 0. */
i2 *= (3 ? (!((ps[0].k || i0))) : (2 ? (i0 && (ps[0].k * (0 - 2))) : ps[1].k));
for (auto& e3 : s)
{
c0 *= c0;
i2 -= (3.00f == ((2 ? (1.25f + Math.max(((e3 + e3) + f0), 0.00f)) : g(e3, ((3.00f - f1) - g(3.00f, 0.00f)))) - (float)(i1)));
for (auto& k4 : n)
{
/* Changes n[1] while k4 walks n, so the second pass sees the new value. */
nudge(n, i0);
/* Both inner arms equal k4, so the test is simply whether k4 is nonzero. */
if ((1 ? (i0 ? k4 : Math.min(k4, k4)) : (0 && 4)))
{
e3 -= f2;
/* Both arms are -1, so i1 survives only when s[2] is below -1 and is zeroed otherwise. */
i1 *= (s[2] < (float)((c0 ? (0 - 1) : (0 - 1))));
}
c0 += 0;
}
}
/* Both factors come to 1 while ps[0].k and ps[1].k are 1, so ps[2].k drops by 1. */
ps[2].k -= (((Math.min(a, 1) || 2) && (ps[1].k ? ps[0].k : (2 + ps[0].k))) * ((c0 && 3) || 3));
/* The -2 makes the || true, so a run that gets this far returns 0. */
return (float)((!(((c0 - (0 - 1)) || (0 - 2)))));
}

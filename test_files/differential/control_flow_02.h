/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 -0.2966322898864746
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
/* Besides s[1] this lowers n[0], so a loop over n that calls it changes what its own references
   show. */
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
if ((c0 || (3 ? 4 : i0)))
{
/* With c0 = 0 and a = -4, 1 < 0 is false and !(c0) is 1, so i0 goes from -4 to -5. */
i0 -= (((!(c0)) < (!(a))) ? ((i0 ? (1 + 3) : Math.min(i0, a)) ? Math.min((0 * i2), ps[1].k) : (2 && ((ps[2].k - (0 - 1)) + Math.min((0 - 1), (Math.max((0 - 1), 4) * Math.min(i0, i2)))))) : (!(((0 - 1) ? c0 : ((Math.min((3 + 0), 4) * (((a - c0) - (a * 4)) * a)) - a)))));
/* h(0, 3) = -3 picks i2 = 0, then 1.25 <= 2x - 2 fails and !(-1) is 0. i1 becomes 0, and the next
   multiplication keeps it there. */
i1 *= (((h(n[2], (n[0] + 3)) ? i2 : 2) ? ((i0 - Math.max(0, ((ps[wi].k + (0 + (2 - (((4 - (2 + (i0 * ((ps[0].k * (0 - 2)) * 4)))) + 3) * (c0 - ps[1].k))))) - i2))) == a) : (1.25f <= (x - (2.00f - f0)))) ? ((2.00f * g(f0, 2.00f)) >= ((0 - 2) ? 0.50f : f2)) : (!((((0 - 2) + 3) ? (1 + (0 - 2)) : i1))));
}
i1 *= (i2 ? (((h((0 - 2), (ps[0].k - Math.min(h(i1, ps[0].k), Math.max((Math.min(1, 3) - (0 * (i2 + ps[1].k))), (0 - ((h((((1 * (((((ps[wi].k - 2) + (3 - 0)) * i0) + i1) * (tick((2 * (a - i1))) - 2))) * ((((0 - 2) - (3 * i2)) * h(Math.min(h(((2 - n[0]) - i0), c0), (4 * (0 * (tick((tick((ps[2].k + (i1 - a))) - 0)) - c0)))), 4)) - a)) * a), (0 - 2)) * (0 - 1)) - (0 - 2))))))) + 3) - c0) ? (!(i1)) : i1) : ((((tick(0) - c0) - i0) ? x : 0.50f) == (float)((tick(c0) - (0 - 1)))));
ps[0].k += 4;
for (auto& k0 : n)
{
for (auto& k1 : n)
{
/* The first argument is 0 and the second is 0 or 1, so the minimum is 0 and i1 is unchanged. */
i1 -= Math.min(((0.50f == 1.25f) * ((k0 - ps[1].k) || (k1 * ((0 - 2) - Math.max((k1 - (((0 - 1) * n[2]) - a)), ((0 - 1) + (tick(1) - (0 - 3)))))))), (4 && (3 ? i0 : h(3, k1))));
/* Takes 3 from c0 per pass, or 1 when k0 is -2 or lower; the first k0 brings c0 from 0 to -9. */
bump(c0, (((Math.fmod(0.50f, 3.00f) + 1.25f) == 3.00f) - ((k0 <= (0 - 2)) ? (3 || k0) : Math.min(3, 4))));
}
for (auto& k2 : n)
{
s[0] += x;
i0 = ((a && (c0 && Math.max(4, a))) ? (((ps[2].k * ps[2].k) || n[1]) == (ps[2].k ? 1 : ((3 * (3 * i1)) + ((0 - 1) - (0 - (2 * Math.min(k2, 2))))))) : 3);
spread(f1);
if (((f1 >= 0.50f) ? (k2 || (tick(i2) - k0)) : (k0 || ((((((k2 - (i2 * k2)) * ps[wi].k) - k2) - (Math.min(i0, (tick(2) - i1)) * (0 * 3))) * (i1 + ((0 - 1) + Math.min((0 - 1), ((i2 + ps[1].k) - (Math.min(((0 - 1) - k0), 1) * 2)))))) - (k0 * (k0 - i2))))))
{
nudge(n, 2);
/* On the first pass k2 is -1, so h(4, h(-1, -4)) = 6 and 1 >= 6 fails. On the second k2 is 4, so
   h(4, 12) = -4 and the test holds. */
if ((((2.00f * ps[2].v) >= (Math.fmod(f1, f0) - x)) >= h((4 - i2), h(k2, a))))
{
/* Math.max(2, k2) is at least 2, so k0 alone decides whether the loop ends. */
if ((((0 - 1) && Math.max(2, k2)) ? k0 : (k2 && (i0 - ((0 - 2) * k2))))) { break; }
}
}
else
{
/* The left side is 0 or 1 and can't reach 3, so c0 gains 0. */
bump(c0, ((((0 - 1) ? (2 + k2) : i2) ? (!(i1)) : ((0 - 2) || 0)) >= 3));
f0 -= ((((0 - 2) ? (0 - 2) : (k2 + i2)) == 3) ? ((0 - 1) ? x : f0) : 0.00f);
}
}
c0 = i0;
}
/* The result doesn't depend on either argument; the work above shows only in the globals. */
return 0.50f;
}

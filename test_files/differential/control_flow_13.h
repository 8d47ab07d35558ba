/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 0.02853250503540039
  output: 1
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
/* The -1 settles the ||, so the factor is 1 and i0 keeps its value. The right operand, with its
   zero divisor in fmod, is not evaluated. */
i0 *= ((0 - 1) || ((k0 ? f0 : e1) <= (c0 ? Math.max(0.50f, (0.50f - ((e1 - 3.00f) * (e1 - Math.fmod(f0, 2.00f))))) : Math.fmod(1.25f, 0.00f))));
/* The left side is 1 and Math.min(k0, -2) is nonzero, so this branch runs exactly when a is
   nonzero. */
if (((Math.min(1, 2) || (h(1, ((0 - 2) * Math.min(k0, ((tick(c0) - (c0 * 1)) + 0)))) - 0)) <= (Math.min(k0, (0 - 2)) && a)))
{
/* k0 is 0, so both outer conditions are nonzero (2 and 12), and 3 >= 2 adds 1 to i0. */
bump(i0, (Math.max((!(3)), (a ? h(1, k0) : 4)) ? ((3 * ((k0 * (4 + 3)) + 4)) ? (i1 >= (1 - ((0 * ((k0 - (k0 + 4)) * i1)) - 1))) : ((Math.max(i1, 3) * k0) && i2)) : k0));
/* Tests the i0 that was just bumped. While it is nonzero, k0 = 0 adds nothing; when it reaches 0,
   the 2 adds 1. From -4, i0 goes -3, -2, -1, then through 0 to 1, and is 9 after all 12 passes. */
bump(i0, (!((!((i0 ? k0 : 2))))));
}
ps[1].k = (!(((3 ? n[0] : (k0 - (0 - 1))) && (1 >= (0 - 2)))));
}
scaleBy(f0, (float)(1));
}
/* The constant selects the first arm. i1 is written only in the other arm, so it is still 3 at the
   return. */
if (3)
{
for (auto& k2 : n)
{
i2 *= (((!(3)) ? (0 || h(0, 0)) : (1 || (k2 - 2))) || (((((0 - 2) + (0 - 1)) + 2) != 1) ? (k2 + k2) : (0 - 1)));
/* -f0 is computed before scaleBy writes f0, so f0 goes from x to -x^2, -x^4 and -x^8. */
scaleBy(f0, (-f0));
/* The bound is 2 + 3.5 - 3 = 2.5, but the 0 or 1 from that comparison is above -1 either way, so
   i2 becomes 0. */
i2 = (((0 ? f1 : ((x * x) - 0.00f)) < (((ps[2].v * ps[2].q[3]) + (3.00f + g(f2, 0.00f))) - 3.00f)) <= (0 - 1));
}
}
else
{
for (auto& k3 : n)
{
bump(i1, 3);
/* -2 - k3 and k3 cannot both be 0, so the inner || is 1 and the whole minimum is 0 only when c0 is
   0. */
if (Math.min(Math.min(c0, 4), (((0 - 2) - k3) || k3)))
{
if ((((((2 * (i2 * k3)) - k3) * i1) ? Math.max((h(i0, (ps[2].k + k3)) * k3), a) : 3) || (i0 && Math.max(n[1], k3)))) { return f0; }
if ((!((k3 && 4))))
{
if ((0.00f != (float)(4)))
{
bump(i0, (((h(k3, k3) ? (0 - 2) : (0 - 1)) ? ((k3 - (0 - 1)) && 4) : (g((Math.abs(x) + Math.sign(1.25f)), f1) > s[0])) ? (((Math.min(2, Math.min(Math.min(0, ps[wi].k), a)) - (k3 + (0 - 2))) * h(h(3, (0 - k3)), ps[2].k)) ? (Math.max(k3, 4) ? (Math.min(((Math.min(((1 - ((0 - 1) - 0)) * i1), 3) * k3) * i1), k3) * (((c0 - (0 - 1)) * 0) - k3)) : (h(((0 - 1) + Math.max(1, i2)), (1 * ps[2].k)) * k3)) : (i1 && 4)) : ((k3 ? k3 : k3) ? (!(k3)) : ((0 - 1) > (0 - 1)))));
}
if (a)
{
f1 += Math.range(((h(k3, (a - h(k3, 3))) && ((n[0] + h(((tick(3) - ps[0].k) + k3), (0 - 2))) * 0)) ? (0.00f - g(x, ps[0].q[1])) : (i2 ? (f2 * f2) : 1.25f)), ((g(1.25f, (2.00f - s[1])) >= 1.25f) ? ((1.25f * (1.25f - 0.00f)) + ps[2].q[2]) : x), (0.0f));
if (((k3 + Math.max(1, 2)) && (c0 && 3)))
{
f2 -= (float)((ps[wi].k || (k3 >= k3)));
ps[2].k -= (3.00f > ((-x) + (float)(k3)));
}
else
{
bump(i1, (k3 > ((2 && c0) ? ((i0 + 1) >= 3) : ((((0 - 2) + (0 - 1)) * Math.min((k3 + 1), 0)) || 3))));
}
}
else
{
if ((0 - 1))
{
/* The break leaves the loop over k3, the nearest enclosing loop, not just this nest of conditions. */
if ((i2 - (ps[wi].k != a))) { break; }
}
else
{
if (((4 ? ps[wi].k : ((ps[0].k * (0 * (k3 - 1))) * k3)) && (0.00f <= 2.00f))) { return f0; }
}
}
}
else
{
scaleBy(f1, (-f2));
i1 *= k3;
}
}
else
{
if (((g(1.25f, f0) + (((1.25f + 0.00f) * 1.25f) * 0.00f)) >= (x * 1.25f)))
{
c0 -= ((tick((((c0 - k3) + ((0 - 1) + h(i2, h(((a * k3) + (1 - (((0 - 1) + c0) * (1 * (i2 + 3))))), Math.max(Math.max(k3, (h(k3, (4 + 3)) * 2)), i1))))) && a)) - (4 && n[0])) && ((float)(i1) >= Math.min(x, f0)));
}
c0 += ((((2 * i0) ? 3 : 2) && (!((0 - 1)))) == ((((0 - 1) + i1) + 3) ? (3 && 1) : (!(k3))));
}
}
s[2] -= s[1];
for (auto& k4 : n)
{
c0 -= (((0 - 1) ? (2 ? a : k4) : (0 - 3)) >= (0 - 2));
}
}
for (auto& e5 : s)
{
for (auto& k6 : n)
{
e5 += (-f0);
/* e5 is itself an element of s, so it is scaled too, right after -f0 was added to it. */
scaleAll(f0);
i2 *= k6;
}
for (auto& k7 : n)
{
/* The constant 4 picks a: c0 falls by 1 per pass for nonzero a and stays put for a = 0. The
   sample's 12 passes take it to -12. */
bump(c0, ((4 ? a : (Math.range(f0, g(Math.max((((Math.map((2.0f), f0, x) * (e5 - g(0.00f, e5))) * (e5 * Math.map(0.50f, Math.fmod((f2 * e5), 1.25f), (0.0f)))) - 3.00f), e5), 3.00f), (0.0f)) > (Math.abs(0.00f) + Math.sign((f1 + (e5 - ((2.00f + 0.50f) * (1.25f - 0.50f)))))))) ? (0 - 1) : (((0 - 2) && a) && ((tick((k7 + i2)) - k7) ? 3 : 2))));
/* Math.max(..., 2) is at least 2, so i0 loses 1 on each pass whatever n holds; the sample goes
   from 9 to -3. */
i0 -= (((e5 <= 2.00f) || (1 || 2)) && (i2 || (ps[wi].k ? Math.max((n[2] * h(Math.max(k7, (2 * k7)), 3)), 2) : 2)));
if (((k7 * k7) <= (((tick((0 - 1)) - (3 - (0 - 2))) * 0) ? k7 : ps[2].k))) { continue; }
}
}
/* h(p, 1) is odd and so nonzero, which means tick receives 1 for any nonzero a. 1 - a * a is 0 for
   a = 1 or -1, and a = 0 gives 0 - 0; these three take the else branch. The sample gives 1 - 16 =
   -15. */
if ((tick(((0 + a) && (h(Math.max((Math.min((0 - 1), c0) + 1), (0 - 2)), 1) * 2))) - ((0 - 1) ? (a * a) : ((0 - 1) - n[0]))))
{
for (auto& k8 : n)
{
/* Changes n[1] while the loop walks n; k8 is not read, so only the three passes matter and n[1]
   gains 3 * 3 = 9. */
nudge(n, i1);
f0 = (float)(a);
}
}
else
{
nudge(n, n[0]);
f0 *= 2.00f;
scaleAll(s[2]);
f0 += x;
}
f2 = ((f1 != 3.00f) ? f2 : 1.25f);
/* i1 is 3, so the result is 1 even for a = 0. */
return (float)((a || (i1 || 0)));
}

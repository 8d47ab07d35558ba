/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 0.6375637054443359
  output: 0.6375637054443359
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
for (auto& e0 : s)
{
scaleAll(f2);
for (auto& k1 : n)
{
/* n and c0 are 0, so g adds just its second argument. Choosing -f0 would zero f0 for good; the
   expected output equals x, so s[0] = 0 must be added on all twelve passes. */
f0 += g((float)((h((k1 - 1), n[0]) ? k1 : c0)), ((2.00f > Math.map(((0.00f - (Math.max(ps[wi].q[3], Math.min(f1, f2)) - f1)) * 2.00f), ((ps[2].q[3] * 1.25f) + e0), (2.0f))) ? (-f0) : s[0]));
}
}
/* 0 >= 2 is false and f2 = 1 exceeds x, so c0 gains h(4, -4 - 4) = 8 + 8 = 16. */
c0 += (((0.00f >= 2.00f) * (c0 ? 3 : ps[1].k)) ? ((!(1)) - ((n[0] + i0) ? 1 : 1)) : ((f2 > x) ? h(4, (tick(a) - (ps[2].k * 4))) : (ps[2].k && ps[wi].k)));
for (auto& e2 : s)
{
/* q keeps its initial values in f, so ps[1].q[1] is 2 and every pass skips the rest of this loop,
   including its return and its changes to f0. */
if ((ps[1].q[1] >= 0.50f)) { continue; }
for (auto& k3 : n)
{
/* The first term is 1 and the comparison adds 0 or 1, so the sum is nonzero and breaks on the
   first k3. */
if ((((0 - 1) || 2) + (2 >= (4 * Math.max(1, k3))))) { break; }
if (((k3 ? 4 : i0) ? (0 || (0 - 2)) : 2))
{
f1 = f2;
}
else
{
s[3] += s[2];
ps[0].k = (4 ? ((!(c0)) && (a * Math.min(k3, (0 - 1)))) : ((k3 * 4) ? (2 - h(4, 0)) : ps[1].k));
if (((((0 - 2) + (0 - 1)) ? k3 : 0) < k3))
{
i0 = (!((!((!(1))))));
}
}
if ((Math.min(3, ((0 - 2) + (1 * ps[0].k))) && k3)) { return f0; }
}
for (auto& k4 : n)
{
f2 = e2;
f2 *= (((2 == 2) ? (!((tick(k4) - i2))) : 2) ? (e2 * ((0 - 2) ? g(e2, 0.00f) : 2.00f)) : (float)(4));
/* In the final choice the constant 1 selects 0.50f. */
f0 -= (((k4 < (0 - 1)) * (h((((0 - 2) + 4) + i2), k4) && ((0 - 2) - (i0 * ((k4 - k4) + k4))))) ? (ps[0].k ? (-x) : (-x)) : (1 ? 0.50f : ((2.00f - (3.00f + 0.00f)) * (e2 - ((0.50f * f2) + 2.00f)))));
}
}
for (auto& e5 : s)
{
/* Math.min(0, 2) - i2 is 0 while i2 is 0, so the else branch runs. */
if ((ps[wi].k * (Math.min(0, 2) - i2)))
{
c0 = (0 - 2);
i1 = a;
}
else
{
/* i2 is 0 already and stays 0, which keeps the test above false on the next pass. */
i2 *= ((((0 - 1) && i0) && (((tick(2) - ps[wi].k) + (0 - 2)) ? (((Math.max(1, i2) + (0 - 2)) * Math.max(1, (0 - 1))) * (0 - 2)) : c0)) || c0);
/* With e5 = 0 and f2 = 1, 2 <= 1 fails and 0.50f == 0.50f is true. */
if (((2.00f <= (g(e5, f2) + e5)) ? (h(((Math.max(1, (tick(i1) - a)) - ((h(i0, ((0 - 2) + (0 - 2))) * ps[2].k) * i1)) * ((0 - 2) - i1)), 2) && (0 - 2)) : (0.50f == 0.50f)))
{
/* i2 = 0 and n[1] = 0 make the inner comparison 0 != 0, so Math.max(-1, 0) = 0 is subtracted and
   c0 stays 16. */
c0 -= Math.max((0 - 1), (i2 ? Math.min(ps[0].k, i1) : (((0 * c0) * (ps[1].k * (i2 + 2))) != n[1])));
}
else
{
nudge(n, i0);
e5 *= (float)((!(n[2])));
c0 += (((!(i1)) ? (c0 ? ((0 - 2) * ((0 - 1) + a)) : (a - (0 - 1))) : (4 ? i1 : 2)) || ((0 && i0) ? (i1 ? 1 : i2) : (4 > 4)));
}
}
}
scaleAll(2.00f);
/* n[2] is 0, so this takes off (3 + 2) - ((0.5 - 1) - (1 - 0.5)) = 6 and f1 goes from 0.5 to -5.5. */
f1 -= (((n[2] ? ((x * f0) - Math.fmod(Math.max(f2, (f0 - 1.25f)), ((ps[0].v - x) + (f2 * (s[1] * Math.map((0.5f), ((w4[2] - 3.00f) * ((x + (s[1] - 0.00f)) * f0)), s[3])))))) : 3.00f) + 2.00f) - ((f1 - f2) - (f2 - (0.50f + s[1]))));
/* 0 - (-f0) is f0, which still holds x = 0.63756. */
return ((3.00f * 0.00f) - (-f0));
}

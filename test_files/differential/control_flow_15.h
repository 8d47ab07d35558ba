/*
BEGIN_TEST_DATA
  f: f
  ret: float
  args: int float
  input: -4 3.7240171432495117
  output: 3.7240171432495117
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
/* The constant 3 selects the comparison, and ps[1].k is 1, so a = 1 takes the first branch. */
if (((!(3)) ? (!(i1)) : (a == ps[1].k)))
{
if (((a && ((3 * ps[2].k) * (0 - 1))) == (ps[2].k ? i0 : (0 - 1))))
{
i2 = ((((Math.abs(e0) + Math.sign(0.00f)) + 3.00f) != (float)(2)) && (Math.max(h(Math.min((a * ps[0].k), 3), (0 - 1)), i0) ? (4 && i0) : (!(Math.max((tick(3) - 0), ((i1 + 4) + (0 - 1)))))));
f2 = ((!((f2 > 0.00f))) ? (-f0) : ((ps[2].k || ps[wi].k) ? (-f2) : e0));
}
else
{
scaleAll(s[0]);
f0 += s[3];
if (ps[2].k) { return f0; }
}
}
else
{
/* For a = -1 or 0 the inner choice is 0 and the fallback (-1 + 2) || -2 is 1; for other values
   ps[1].k = 1 is read. Both routes set f1 to 0. */
if (((a ? (a - (0 - 1)) : (tick(0) - (ps[2].k * 0))) ? ((0 - 1) ? ps[1].k : a) : (((0 - 1) + 2) || (0 - 2))))
{
f1 = 0.00f;
}
else
{
ps[0].k *= (0 - 2);
}
}
for (auto& e1 : s)
{
e1 = 1.25f;
/* 1.25 + g(2, 0.5) is 2.75, so the right side is 1 <= 0, which is 0. With c0 at 0 the left side is
   -i0, so the factor is 1 for i0 <= 0 and 0 for a positive i0. The sample keeps -4. */
i0 *= (((i1 && c0) ? (!((0 - 1))) : ((0 - 1) ? (((1 * 1) - i0) - 1) : (((a + (((0 - 1) * (0 - 1)) - (0 - 1))) - (i2 + 2)) - i0))) >= (((0 - 1) || (n[0] * (0 - 2))) <= (0.50f == (e1 + g((ps[2].v * ps[2].q[3]), 0.50f)))));
bump(c0, (((i2 ? (0 - 2) : Math.min(n[0], a)) || (i2 ? n[2] : 0)) && (1 ? (c0 > i2) : (a * 4))));
/* Math.max(4, 1) makes the || true, so i1 gains 1 on each of the 16 inner passes and goes from 3
   to 19. */
bump(i1, (ps[1].k ? ((4 != Math.min(ps[2].k, i0)) || Math.max(4, 1)) : ((c0 ? a : 2) || (!(a)))));
}
}
for (auto& k2 : n)
{
/* On the last pass k2 is n[2] itself, so the assignment leaves it as it was. */
n[2] = k2;
for (auto& e3 : s)
{
/* Both arms of the inner choice are -1, so this is just the test 1.25 != x. */
if (((3 ? (0 - 1) : (0 - 1)) ? (1.25f != x) : 2))
{
ps[2].k += 3;
/* 4 * 0 is 0, so the product is 0 and the else branch runs. */
if ((((0 - 1) <= 1) * (2 ? (4 * 0) : 4)))
{
ps[2].k += ((((3 - k2) || i0) ? (1.25f < (s[1] - (e3 * 2.00f))) : (!(4))) ? ((k2 != ((a * 2) + (0 - 2))) ? (!((0 - 1))) : (0 - 1)) : (0 - 1));
s[2] *= e3;
if (((c0 ? (Math.abs(Math.min(2.00f, 0.00f)) + Math.sign(e3)) : 3.00f) >= (float)(c0)))
{
i1 -= ((-x) == (Math.min((2.00f * 0.50f), 3.00f) * (-f1)));
c0 += (((!(i0)) || (!(k2))) <= ((e3 <= e3) ? (1 || (((ps[0].k - ((0 * 1) - 1)) + 0) + k2)) : 3));
}
else
{
w4[wi] = (0 ? 0.00f : 3.00f);
}
}
else
{
/* Replaces the 1.25 stored earlier, so each element of s ends up as x. Meanwhile ps[2].k has grown
   by 3 on each of 12 passes, from 1 to 13. */
e3 = x;
c0 = 1;
}
}
}
for (auto& e4 : s)
{
spread((0.0f - 3.00f));
/* e4 holds x at this point on the first pass, so it becomes x * -x, about -13.87 for the sample. */
scaleBy(e4, (-f0));
spread(f2);
/* True only if taking 0.5 + 2 * x away leaves e4 unchanged. x = -0.25 makes that offset exactly 0;
   the sample's offset is 7.95, so it goes to the else branch. */
if ((!((e4 != (e4 - (0.50f + ((x * 2.00f) - 0.00f)))))))
{
c0 -= (4 >= ((0 - 1) ? ((((0 - 2) + ((0 - 1) * 0)) - k2) ? ((3 - (h(((3 + ((h((((tick((2 - 4)) - 0) - 0) - (i1 * (0 + (0 - 1)))), 3) + (0 - 2)) - k2)) - 4), 4) - i2)) + i1) : (tick(1) - (h((i0 - i2), 1) * 3))) : (ps[wi].k ? (tick(k2) - ps[0].k) : a)));
bump(i1, (!(((h(1, (0 - 2)) >= k2) <= (0 - 1)))));
}
else
{
/* 1 <= 3 is 1, and 0 - 1 is nonzero, so f returns f0 here, which is still x = 3.72 for the sample. */
if ((0 - ((2.00f * 0.50f) <= 3.00f))) { return f0; }
scaleAll(s[0]);
if (Math.min(4, c0))
{
if (((2 ? h((0 - 2), 4) : 1) ? (0.50f <= 0.50f) : (h(1, 4) ? 2 : Math.max((0 - 1), h(k2, k2)))))
{
i0 = ((3 && (!(Math.max((0 - 2), k2)))) ? (!(2)) : ((ps[1].q[2] < (3.00f + f2)) * (h(k2, i0) ? 3 : i1)));
}
else
{
if (((3 ? 1 : k2) ? (h(3, c0) && Math.max(k2, k2)) : i0))
{
c0 -= ((0 - 2) && (((0 - 2) && i0) || (k2 || k2)));
if ((((k2 + i2) < (0 - 2)) ? (1 ? 1 : a) : Math.min(k2, n[1])))
{
if ((((tick(4) - ((0 - 1) - (i1 * h(k2, Math.min((i2 + i0), (tick((3 + k2)) - ((h((h(a, (0 - 2)) * (k2 * k2)), (1 + 1)) + k2) + (k2 - 0)))))))) + (3 + k2)) ? (0 > ((k2 - (0 - 2)) * (1 * ((a + (0 - 4)) - k2)))) : (h(n[2], a) ? k2 : i2))) { break; }
scaleAll(s[1]);
ps[0].k *= ((k2 * (ps[1].k || 2)) && ((a + (k2 - k2)) ? ((tick((0 - 1)) - (k2 * 4)) >= ((0 - 1) + 0)) : (a ? k2 : (0 - 2))));
}
else
{
scaleAll(f0);
e4 += Math.fmod(((k2 < (Math.min(k2, k2) + 2)) ? ((1 + (k2 - 4)) ? (Math.abs(2.00f) + Math.sign(1.25f)) : (1.25f - 2.00f)) : (k2 ? (e4 - f1) : (Math.abs(3.00f) + Math.sign((ps[1].v * ((3.00f * e4) - 0.50f)))))), (((0 - 2) ? (Math.min(k2, ps[wi].k) - 4) : (2 + (0 - 1))) ? (-f2) : (-x)));
n[0] = n[1];
ps[1].k -= (((((0 - 1) * k2) - ((tick(c0) - (0 - 2)) * k2)) ? (float)(i2) : ((0 - 1) ? ps[1].v : 1.25f)) <= (-f2));
}
}
else
{
bump(i1, (!(k2)));
i1 += (((((0 - 2) * (0 - 2)) && k2) * (0.00f > s[3])) && ((i0 && (k2 * i0)) <= (f2 != (s[2] - e4))));
}
f2 *= ((float)(0) * 0.00f);
}
i1 = ((i2 ? 3 : (1.25f <= e4)) || (!(((1 * k2) == (0 - 1)))));
}
}
}
}
for (auto& k5 : n)
{
/* For nonzero i1 this is f2 > f2, which is false; the other expression is compared only when i1 is
   0. */
if ((f2 > ((2 * i1) ? f2 : ((Math.min(1.25f, x) - 1.25f) + ((f0 - f2) - f0))))) { break; }
nudge(n, i2);
/* Subtracting -f2 adds f2, and this must come before the scaling below. From f1 = 0 and f2 = 1 the
   passes give 1.25, 2.8125 and 4.765625. */
f1 -= (-f2);
f1 *= 1.25f;
}
n[2] = i2;
for (auto& e6 : s)
{
n[0] -= n[0];
/* The factor is 0 or 1, so i1 is either cleared or kept; with a = -4, i0 = -4 and i2 = 0 it is
   kept. */
i1 *= ((i2 + a) && ((3 ? i0 : 0) != (0 <= a)));
i1 -= (0 - 2);
for (auto& k7 : n)
{
n[2] = k7;
e6 = (2 ? (-f2) : g(3.00f, e6));
/* (1 < 2) && -1 is 1, so i1 changes by 1 - k7. */
i1 -= (((!(1)) ? 0 : k7) - (((0.50f * 2.00f) < 2.00f) && (0 - 1)));
nudge(n, i2);
bump(c0, 0);
}
}
/* h(p, 1) is odd and so nonzero, so the first branch is taken even when ps[2].k is below 3. */
if (((ps[2].k >= 3) || (1 ? h(((4 + (ps[wi].k * 4)) + (tick(i2) - Math.max((ps[0].k + (tick(c0) - 1)), (0 - 2)))), 1) : h(((0 - 2) - (0 - 1)), (4 + 2)))))
{
for (auto& k8 : n)
{
i2 += ((-x) == ((-f2) * f2));
if (((f0 < f1) > (h(k8, 2) || ((((0 - 1) + (((1 - 1) * (0 - 2)) * ps[2].k)) * a) - (((0 - 1) + k8) * h(k8, k8))))))
{
if ((h(3, 0) && 4)) { return f0; }
}
else
{
w4[1] *= Math.map((2.0f), (0 ? (-f0) : ((k8 * i2) ? f2 : x)), Math.min((k8 ? f0 : f0), (float)(a)));
ps[wi].q[3] *= (-x);
}
i1 -= (((tick((0 - 2)) - 2) + (Math.min(i1, (2 - h(3, 4))) && (4 * (tick((0 + k8)) - 2)))) ? (i1 && (2 * k8)) : (((4 - 2) && k8) && ((tick(k8) - a) ? (((c0 * (ps[2].k * i2)) * (tick(h(k8, Math.max((a - (k8 * k8)), Math.min(Math.max(((0 - 1) * 4), k8), (i0 * Math.min(a, i0)))))) - k8)) * 3) : (k8 + 2))));
}
}
else
{
w4[1] -= ((float)((a || (tick((c0 + 3)) - (tick(3) - 2)))) + (i0 ? (-x) : (float)((0 - 2))));
}
/* f assigns no v field, so this return gives the default 0.5. */
return ps[wi].v;
}

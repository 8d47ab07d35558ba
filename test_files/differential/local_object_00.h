/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: -4
  output: 4
END_TEST_DATA
*/
struct P { int u = 1; int v = 2; int w = 3; };
void addTo(span<int, 4>& r, int v)
{
for (auto& x : r)
x += v;
}
int sumOf(span<int, 4> r)
{
int t = 0;
for (auto& x : r)
{
/* Must add x before the next line clears it, or the sum would be 0. */
t += x;
x = 0;
}
return t;
}
void setW(P& q, int v)
{
q.w = v;
}
int f(int a)
{
int i0 = a;
int i1 = 2;
int i2 = 0;
span<int, 4> s0;
span<int, 4> s1 = { 2, 2, 1, -2 };
P p = { 2, 4, 8 };
wrap<4> w0 = s0.size();
/* 4 - ((3 - 1) - 2) is 4, which wraps to index 0. */
wrap<4> w1 = (p.v - ((3 - s1[2]) - i1));
/* Stores (4 - 2) + (-4 + 1) = -1 in p.w, which the loop below reads. */
setW(p, ((p.v - p.u) + ((4 * (0 - 1)) + s1[2])));
for (auto& x0 : s0)
{
x0 -= (p.w - (s1[w0] * p.w));
i2 += s1.size();
}
for (auto& x1 : s0)
{
/* Overwrites the result of the loop above with the size 4, so the return gives 4 for any index. */
x1 = s1.size();
i2 += ((s1[w0] + 3) - p.u);
}
i2 += (s1[2] - s0[w0]);
addTo(s1, (s0.size() + 3));
{
span<int, 4> t = { -2, 0, 3, -2 };
t[1] *= (i1 + (i2 + (0 - 4)));
i1 += t[1] + t[w0];
}
return s0[w1];
}

/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 3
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
span<int, 4> s1;
P p = { 0, 5, 2 };
wrap<4> w0 = 0;
wrap<4> w1 = (p.w - a);
/* The factor i2 is still 0 here, so this subtracts nothing whatever the element holds. */
s0[w0] -= ((s0[0] * s0.size()) * i2);
for (auto& x0 : s1)
{
x0 *= s1.size();
i0 += s1.size();
}
{
span<int, 4> t = { 2, -2, 2, 0 };
t[2] *= s0.size();
i1 += t[2] + t[w0];
}
i1 += ((p.w + s1[2]) - ((i2 - i1) + (0 - 3)));
i2 += sumOf(s0);
for (auto& x1 : s1)
{
x1 -= (s0[0] * s0.size());
i1 += ((p.u - x1) - p.w);
}
/* The element goes in as an int, so addTo works with the amount read before its loop, even once
   that element has changed. */
addTo(s0, s0[w1]);
return s0.size();
}

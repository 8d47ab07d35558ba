/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 0
  output: 0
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
span<int, 4> s1 = { 5, 0, -2, -1 };
P p = { 0, 0, 2 };
/* 4 - 4 + 4 is 4, which wraps to index 0. */
wrap<4> w0 = ((s0.size() - s0.size()) + s1.size());
wrap<4> w1 = p.u;
/* Stores 4 + (4 - (-2 - 0)) = 10 in p.w for a = 0. */
setW(p, (s0.size() + (s1.size() - ((0 - 2) - i0))));
s0[1] -= (0 - 3);
i2 += sumOf(s0);
s1[1] = (0 - 1);
for (auto& x0 : s0)
{
x0 *= i1;
i0 += s1[w1];
}
{
span<int, 4> t = { -3, -1, 1, 1 };
t[1] = 4;
/* t[1] was set to 4 just above and t[w0] is -3, so i2 gains 1. */
i2 += t[1] + t[w0];
}
/* Only s0[1] received the 3; s0[3] was merely doubled, and 0 * 2 stays 0. */
return s0[3];
}

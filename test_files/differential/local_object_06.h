/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 2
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
/* Each element is added before it is cleared; the other order would return 0. */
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
span<int, 4> s1 = { 1, 4, -4, 5 };
P p = { 0, 2, 3 };
wrap<4> w0 = (0 + 3);
wrap<4> w1 = a;
s1[w1] -= (s0[w0] - s0.size());
s1[w1] *= (s0[w0] - p.w);
i0 += sumOf(s1);
s1[w1] *= p.w;
{
span<int, 4> t = { 0, -2, 3, -1 };
t[1] *= a;
i0 += t[1] + t[w0];
}
w0 = s0[0];
p.w = s1[0];
/* The result is the element count of s1, 4, so nothing computed above, nor the input, reaches it. */
return s1.size();
}

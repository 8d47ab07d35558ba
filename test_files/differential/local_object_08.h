/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 4
  output: -4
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
span<int, 4> s1 = { -2, -2, -5, 0 };
P p;
wrap<4> w0 = (((i1 * i0) * ((0 - 4) * p.u)) + ((i0 - s1[1]) + s1[0]));
wrap<4> w1 = i2;
{
span<int, 4> t = { -2, -3, 3, 2 };
t[2] -= a;
i0 += t[2] + t[w0];
}
for (auto& x0 : s0)
{
x0 -= s1.size();
i2 += (0 - 2);
}
/* The loop takes s1.size(), 4, from every element of s0, so w1 may pick any of them: from a start
   of 0 the read gives the expected -4. */
return s0[w1];
}

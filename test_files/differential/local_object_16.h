/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 3
  output: 12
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
P p = { 7, 4, 6 };
wrap<4> w0 = (((4 - 2) - i1) - ((s1[3] + 1) - (p.w * p.v)));
wrap<4> w1 = ((p.u * i2) * ((i2 + 3) + p.u));
p.w = 2;
for (auto& x0 : s0)
{
x0 = 3;
i0 += s1[3];
}
i1 += sumOf(s0);
/* Drops the sum just added: sumOf gives 4 * 3 = 12 and i1 would be 14, but it becomes 4. */
i1 = s1.size();
w1 = ((p.w * s1[w1]) + ((p.u * p.v) - p.u));
w0 = ((s1[1] - (1 * p.u)) * (a * (a * p.w)));
/* The loop added s1[3], which is 0, so i0 is still 3 and the result 4 * 3 = 12. */
return (s1.size() * i0);
}

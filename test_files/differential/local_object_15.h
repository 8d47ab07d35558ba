/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 2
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
span<int, 4> s1 = { -4, 2, -5, -1 };
P p;
wrap<4> w0 = a;
wrap<4> w1 = 1;
s1[w1] += a;
setW(p, 0);
w0 = i1;
w1 = (s1.size() - 1);
setW(p, 1);
addTo(s0, s1.size());
p.u *= (2 * i2);
/* i2 is read in the lines above but not assigned after its start at 0, so the result is 0 for
   every input. */
return i2;
}

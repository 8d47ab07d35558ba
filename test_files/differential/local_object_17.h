/*
BEGIN_TEST_DATA
  f: f
  ret: int
  args: int
  input: 4
  output: 3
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
span<int, 4> s1 = { 3, -5, 4, 5 };
P p;
wrap<4> w0 = (0 - 3);
wrap<4> w1 = i0;
s1[0] = s1[0];
p.u *= ((((0 - 1) * (0 - 3)) + 1) * (0 - 1));
w0 = ((i0 * p.w) - p.u);
/* Only p.u was multiplied, to -4, so p.w still has its default from the struct and the result is 3
   for every input. */
return p.w;
}

/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 12.0
  output: 28.0
  error: ""
  filename: ""
END_TEST_DATA
*/

double x = 2.0;

double main(double input)
{
    x = x + input;
    return x * 2.0;
}

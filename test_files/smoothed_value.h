/*
BEGIN_TEST_DATA
  f: main
  ret: float
  args: float
  input: 1.0
  output: 2.5
  error: ""
  filename: ""
END_TEST_DATA
*/

sfloat s;
span<float, 6> steps = { 0.0f };

float main(float input)
{
    s.prepare(1000.0, 4.0);
    s.set(input);

    float sum = 0.0f;

    for(auto& x : steps)
    {
        x = s.advance();
        sum += x;
    }

    return sum - s.get();
}

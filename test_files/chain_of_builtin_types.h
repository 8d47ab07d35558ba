/*
BEGIN_TEST_DATA
  f: main
  ret: double
  args: double
  input: 2.0
  output: 182.0
  error: ""
  filename: ""
END_TEST_DATA
*/

// A chain whose children hold the built-in types: a smoothed double summed per frame, and an
// event with a smoothed float written into the frame.

struct Ramp
{
    sdouble g;
    double sum = 0.0;

    void prepare(PrepareSpecs ps) { g.prepare(ps.sampleRate / 4.0, 4.0); }
    void processSingle(span<float, 2>& d) { sum += g.advance(); }
    void reset() { sum = 0.0; }
};

struct Voice
{
    TovelEvent e;
    sfloat f;

    void prepare(PrepareSpecs ps) { f.prepare(1000.0, 2.0); }
    void processSingle(span<float, 2>& d) { d[0] = f.advance(); }
    void reset() { e.setNoteNumber(200); e.setVelocity(300); }
};

using Chain = container::chain<Ramp, Voice>;

Chain c;
PrepareSpecs specs = { 2, 512, 4000.0 };
span<float, 2> frame = { 0.0f, 0.0f };
span<int, 6> frames = { 0 };

double main(double input)
{
    c.prepare(specs);
    c.reset();
    c.get<0>().g.set(input);
    c.get<1>().f.set(4.0f);

    for(auto& f : frames)
        c.processSingle(frame);

    double event = (double)(c.get<1>().e.getNoteNumber() + c.get<1>().e.getVelocity());
    return c.get<0>().sum + event + (double)frame[0];
}

// The benchmark's table and its timing helpers. Each section adds rows: a
// figure of ours and, where there is one, the figure of the outside tool that
// did the same work in the same run.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string what;  // what was measured, with its unit
    double ours = 0;
    double beside = -1;    // the other figure of the same run; below 0 when none
    std::string besideIs;  // who or what the other figure is
};

// Whether a section's figures are times (lower is better) or rates (higher
// is better); the ratio column says "faster" by it.
enum class Better { Lower, Higher };

class Table {
  public:
    void Section(const std::string& title, Better better = Better::Lower);
    void Add(const Row& row);
    void Note(const std::string& text);
    void Print() const;

  private:
    struct Line {
        bool heading = false;
        bool note = false;
        Better better = Better::Lower;
        std::string text;
        Row row;
    };
    std::vector<Line> lines_;
};

// The median, over rounds, of the time one call of body takes, in
// microseconds; each round times `iterations` calls in a row.
double MedianMicros(int rounds, int iterations, const std::function<void()>& body);

// The median wall time of a program run (its arguments, standard output to
// a pipe read to its end), in microseconds; -1 when it cannot be run.
double MedianRunMicros(int rounds, const std::vector<std::string>& argv);

// Runs work in a child process and hands back the figures it reports; the
// engine it loads is then its own, started afresh.
std::vector<double> InChild(const std::function<std::vector<double>()>& work);

// A new scratch directory under the temporary directory.
std::string ScratchDirectory(const std::string& name);

// A fresh working directory as the demonstration runs in: data/ and demo/.
std::string DemonstrationDirectory();

}  // namespace bench

#pragma once

namespace korvella::cli {

// The whole run of `korvella`: parse, dispatch, update notice; returns the exit status.
int main_entry(int argc, char** argv);

}  // namespace korvella::cli

#pragma once

namespace brimvale::test {

// With "--quit-while-a-build-hangs <card> <temporary folder> <tools folder> <card's call log>": plays the
// card's one clip through proxies with the tools in the folder, prints "hung" once its segment's build has
// made its files and the log shows a call of the card hung, then quits as the application does (the store
// closes within its grace) and prints "quit". Answers the exit code, or -1 when the arguments ask for the
// tests instead.
int quitWhileABuildHangs(int argc, char** argv);

} // namespace brimvale::test

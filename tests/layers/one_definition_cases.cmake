# Small source trees, each run through the one-definition check: the good
# ones pass, each bad one fails and names the type defined twice.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/check_cases.cmake)
set(CHECK_ARGUMENT "-DSOURCE_DIRS=<root>")

set(open "namespace varkoth {\n")
set(close "\n}  // namespace varkoth")

# Declarations, members, other namespaces, qualified and file-own types are
# no second definition.
case(one_each pass
  "src/archive/unpacker.h" "${open}struct Unpacked~\nstruct Outcome {\n    struct Part {}~\n}~${close}"
  "src/archive/unpacker.cc" "${open}struct Unpacked {\n    int code = 0~\n}~${close}"
  "src/update/road/unpack.h" "${open}namespace road {\nstruct Outcome {}~\n}  // namespace road\nclass Stage {\n    struct Part {}~\n}~${close}"
  "src/update/a.cc" "${open}namespace {\nstruct Row {}~\n}  // namespace\nstruct Stage::Impl {}~${close}"
  "src/update/b.cc" "${open}namespace {\nstruct Row {}~\n}  // namespace\nstruct Other::Impl {}~${close}"
  "tests/hash.h" "namespace std {\ntemplate <>\nstruct hash<varkoth::Outcome> {}~\n}  // namespace std")
# The fault this check was made for: two headers, one struct name.
case(two_headers "varkoth::Unpacked is defined in .*archive/package_unpacker.h and again in .*update/road/unpack.h"
  "src/archive/package_unpacker.h" "${open}struct Unpacked {\n    int code = 0~\n}~${close}"
  "src/update/road/unpack.h" "#include <memory>\n\n${open}struct Unpacked {\n    std::unique_ptr<int> placement~\n}~${close}")
# Every kind of type, and a base list or final after the name.
case(class_and_enum "varkoth::Stage is defined"
  "src/update/stage.h" "${open}enum class Stage : int { kFetch, kVerify }~${close}"
  "src/run/stage.h" "${open}class Stage final : public Base {\n}~${close}")
# A type after an anonymous namespace closes is the namespace's again.
case(after_anonymous "varkoth::Row is defined"
  "src/update/a.cc" "${open}namespace {\nstruct Helper {}~\n}  // namespace\n\nstruct Row {\n}~${close}"
  "src/update/b.h" "${open}struct Row {}~${close}")
# A test's type collides with the library's it links.
case(nested_namespace_in_tests "varkoth::crash::Bench is defined"
  "src/crash/bench.h" "namespace varkoth::crash {\nstruct Bench {}~\n}  // namespace varkoth::crash"
  "tests/crash/sweep.h" "${open}namespace crash {\ntemplate <typename T>\nstruct Bench {}~\n}  // namespace crash${close}")

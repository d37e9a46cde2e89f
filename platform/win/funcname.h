// ORV_FUNCTION: the calling function as "Class::Method" (our lower-case namespaces left out),
// the form the log lines carry; g++'s __FUNCTION__ has the method name alone.
#pragma once
#include <cstddef>
#include <string_view>

namespace platform::detail {

template <size_t N>
struct FunctionName {
  char text[N]{};
};

// "ret ns::CClass::Method(args) [with ...]" -> "CClass::Method".
constexpr std::string_view QualifiedName(std::string_view pretty) {
  size_t paren = pretty.find('(');
  std::string_view head = pretty.substr(0, paren);
  size_t space = head.rfind(' ');
  if (space != std::string_view::npos) head = head.substr(space + 1);
  // Leave out leading namespaces: components that start with a lower-case letter or '{'.
  for (;;) {
    size_t sep = head.find("::");
    if (sep == std::string_view::npos) break;
    char c = head[0];
    if (!((c >= 'a' && c <= 'z') || c == '{')) break;
    head = head.substr(sep + 2);
  }
  return head;
}

template <size_t N>
constexpr FunctionName<N> MakeFunctionName(const char (&pretty)[N]) {
  FunctionName<N> out;
  std::string_view name = QualifiedName(std::string_view(pretty, N - 1));
  for (size_t i = 0; i < name.size(); ++i) out.text[i] = name[i];
  return out;
}

}  // namespace platform::detail

#define ORV_FUNCTION                                                                                        \
  (__extension__({                                                                                          \
    static constexpr auto orv_function_name_ = ::platform::detail::MakeFunctionName(__PRETTY_FUNCTION__); \
    orv_function_name_.text;                                                                                \
  }))

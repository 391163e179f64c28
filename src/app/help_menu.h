// The Help menu every page carries, and the About box it opens.
#pragma once
#include <string>
#include <vector>

namespace velmara {

enum class HelpCommand { Help, SoftwareHomepage, About };

struct HelpMenuItem {
  HelpCommand command;
  const char* label;
};
inline constexpr HelpMenuItem kHelpMenu[] = {
    {HelpCommand::Help, "Help"},
    {HelpCommand::SoftwareHomepage, "Software Homepage"},
    {HelpCommand::About, "About"},
};

inline constexpr const char* kHelpPageAddress = "https://velmara.example.com/help";
inline constexpr const char* kHomePageAddress = "https://velmara.example.com/";

struct AboutLink {
  std::string address;
  std::string tooltip;
};

struct AboutBoxContent {
  std::string caption;  // window title
  std::string title;    // shown in a bold font
  std::string line;     // the one further line
  std::vector<AboutLink> links;
};

AboutBoxContent AboutBox();

}  // namespace velmara

// The skills matcher before the byte-block scanner, for side-by-side timing (see the .cpp).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "skills.h"

namespace gleanwell::rendax::before {

class SkillMatcher {
  public:
    explicit SkillMatcher(const Taxonomy& taxonomy);
    ~SkillMatcher();
    SkillMatcher(const SkillMatcher&) = delete;
    SkillMatcher& operator=(const SkillMatcher&) = delete;
    std::vector<std::uint32_t> Find(std::string_view text) const;
    std::size_t StateCount() const;

  private:
    struct Automaton;
    std::unique_ptr<Automaton> m_automaton;
    const Taxonomy& m_taxonomy;
};

}  // namespace gleanwell::rendax::before

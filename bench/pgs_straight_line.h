// The long straight-line page the page benchmarks run and compile: HTML
// sections, each followed by a few statements with the section's own
// constants, without a loop; with its PHP twin.
#pragma once

#include <string>

// The straight-line page and its PHP twin, section by section: a piece of
// HTML, then a few statements with the section's own constants.
struct StraightLine {
  std::string page, php;
};

inline StraightLine MakeStraightLine(int sections) {
  StraightLine out;
  out.page = "<% a := 0; b := 7; c := 0; t := 0.0 %>";
  out.php = "<?php\nfunction page() {\n$a = 0; $b = 7; $c = 0; $t = 0.0; ?>";
  for (int i = 1; i <= sections; ++i) {
    const std::string n = std::to_string(i), m = std::to_string(i % 97 + 3);
    const std::string html = "\n<div class=\"section\" id=\"s" + n +
                             "\"><h3>Section " + n +
                             "</h3><p>Premium and terms of the policy for this section, as the office wrote "
                             "them: the sum insured, the term in years, the payment plan and the discounts "
                             "that apply.</p>\n<table class=\"terms\"><tr><td>Sum</td><td>Term</td><td>Plan</td>"
                             "</tr></table>\n<p class=\"note\">Figures are shown before taxes.</p><span class=\"v\">";
    out.page += html + "<% a := a + " + n + "; b := b * 3 mod 1000 + " + m + "; if b > 500 then c := c + 1; t := t + b / " +
                m + "; s := 'v' + IntToStr(b); Send(s, ';', a mod 7) %></span></div>";
    out.php += html + "<?php $a = $a + " + n + "; $b = ($b * 3) % 1000 + " + m +
               "; if ($b > 500) $c = $c + 1; $t = $t + $b / " + m + "; $s = 'v' . strval($b); echo $s, ';', $a % 7; ?></span></div>";
  }
  out.page += "\n<% Send(a, ' ', b, ' ', c, ' ', Round(t)) %>";
  out.php += "\n<?php echo $a, ' ', $b, ' ', $c, ' ', round($t);\n}\n";
  return out;
}

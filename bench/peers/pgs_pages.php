<?php
// The page benchmark programs in PHP: php8.2 pgs_pages.php NAME runs
// pages/NAME.php's page() with its output buffered and prints the seconds
// it took (start-up and compilation excluded); with --print it prints the
// page's output instead. A path (a program the benchmark generated) is
// required as it is.
require str_contains($argv[1], '/') ? $argv[1] : __DIR__ . '/pages/' . $argv[1] . '.php';
ob_start();
$t = hrtime(true);
page();
$seconds = (hrtime(true) - $t) / 1e9;
$out = ob_get_clean();
if (($argv[2] ?? '') === '--print') echo $out; else printf("%.9f", $seconds);

--TEST--
Wrong argument counts, and arguments that are no plain strings
--EXTENSIONS--
IXS_API
--FILE--
<?php
var_dump(ixs_catalog_exists("a", "b"));
var_dump(ixs_create_catalog("a"));
var_dump(ixs_create_scope("a"));
var_dump(ixs_create_scope("a", "b", "c", "d"));
var_dump(ixs_remove_scope());
var_dump(ixscatalogexists());

echo "numbers are their decimal text\n";
$n = 42;
var_dump(ixs_create_catalog($n, 3.5), ixs_catalog_exists("42"), $n);
var_dump(ixs_create_catalog(true, false), ixs_catalog_exists("1"));

echo "empty names and paths into other keys are refused\n";
var_dump(ixs_catalog_exists(null));
var_dump(ixs_create_catalog("", "/x"));
var_dump(ixs_create_catalog("Web\\Scopes", "/x"));
var_dump(ixs_create_scope("42\\Scopes", "/x"));
var_dump(ixs_create_catalog("a\0b", "/x"));
var_dump(ixs_create_catalog(str_repeat("n", 300), "/x"));

echo "arrays and objects\n";
var_dump(ixs_create_catalog(["x"], "/x"));
try {
    ixs_create_catalog(new stdClass, "/x");
} catch (Error $e) {
    echo get_class($e), ": ", $e->getMessage(), "\n";
}

echo "Windows-1252 names ignore case\n";
var_dump(ixs_create_catalog("K\xe4se", "C:\\Daten"), ixs_catalog_exists("K\xc4SE"));
?>
--EXPECTF--
Warning: ixs_catalog_exists(): Wrong parameter count for ixs_catalog_exists() in %s on line %d
NULL

Warning: ixs_create_catalog(): Wrong parameter count for ixs_create_catalog() in %s on line %d
NULL

Warning: ixs_create_scope(): Wrong parameter count for ixs_create_scope() in %s on line %d
NULL

Warning: ixs_create_scope(): Wrong parameter count for ixs_create_scope() in %s on line %d
NULL

Warning: ixs_remove_scope(): Wrong parameter count for ixs_remove_scope() in %s on line %d
NULL

Warning: ixscatalogexists(): Wrong parameter count for ixscatalogexists() in %s on line %d
NULL
numbers are their decimal text
bool(true)
bool(true)
int(42)
bool(true)
bool(true)
empty names and paths into other keys are refused

Warning: ixs_catalog_exists(): The parameter is incorrect.
 in %s on line %d
bool(false)

Warning: ixs_create_catalog(): The parameter is incorrect.
 in %s on line %d
bool(false)

Warning: ixs_create_catalog(): The parameter is incorrect.
 in %s on line %d
bool(false)

Warning: ixs_create_scope(): The parameter is incorrect.
 in %s on line %d
bool(false)

Warning: ixs_create_catalog(): The parameter is incorrect.
 in %s on line %d
bool(false)

Warning: ixs_create_catalog(): The parameter is incorrect.
 in %s on line %d
bool(false)
arrays and objects

Warning: Array to string conversion in %s on line %d
bool(true)
Error: Object of class stdClass could not be converted to string
Windows-1252 names ignore case
bool(true)
bool(true)

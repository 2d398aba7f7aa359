// The PHP module "IXS_API": the four catalog functions for PHP scripts, each also under its
// old name without underscores. No state of its own, so a thread-safe PHP may call it from
// several requests at once.
extern "C" {
#include "php.h"
}

#include "catalog/catalog.h"
#include "platform/registry/registry.h"

#include <string>

namespace {

enum class Quiet { None, NotFound };

// The PHP engine does not hold internal functions to their argument counts.
bool argumentCount(uint32_t given, uint32_t least, uint32_t most) {
    if (given >= least && given <= most) return true;
    const char* name = get_active_function_name();
    php_error_docref(nullptr, E_WARNING, "Wrong parameter count for %s()", name ? name : "");
    return false;
}

// The argument as its string (numbers as their decimal text), without touching the caller's
// variable. False when the conversion threw, or when the text holds a NUL byte, which the C
// functions would silently cut off there.
bool argumentText(zval* arg, std::string& out, bool& refused) {
    zend_string* s = zval_get_string(arg);
    if (EG(exception)) {
        zend_string_release(s);
        return false;
    }
    out.assign(ZSTR_VAL(s), ZSTR_LEN(s));
    zend_string_release(s);
    if (out.find('\0') != std::string::npos) refused = true;
    return true;
}

void warnFor(long code) {
    std::string text = platform::registry::messageText(code);
    if (text.empty()) text = "Unknown error " + std::to_string(code) + ".";
    // The message text is data, never the format.
    php_error_docref(nullptr, E_WARNING, "%s", text.c_str());
}

void result(zval* return_value, long code, Quiet quiet) {
    if (code == 0) {
        RETVAL_TRUE;
        return;
    }
    if (!(quiet == Quiet::NotFound && code == platform::registry::ERROR_FILE_NOT_FOUND)) warnFor(code);
    RETVAL_FALSE;
}

// Fetches 'least' to 'most' arguments as text; false when the function must return at once.
bool fetch(INTERNAL_FUNCTION_PARAMETERS, uint32_t least, uint32_t most, std::string* texts,
           bool& refused) {
    const uint32_t given = ZEND_NUM_ARGS();
    if (!argumentCount(given, least, most)) {
        RETVAL_NULL();
        return false;
    }
    refused = false;
    for (uint32_t i = 0; i < given; ++i)
        if (!argumentText(ZEND_CALL_ARG(execute_data, i + 1), texts[i], refused)) return false;
    return true;
}

}  // namespace

extern "C" {

static PHP_FUNCTION(ixs_catalog_exists) {
    std::string a[1];
    bool refused;
    if (!fetch(INTERNAL_FUNCTION_PARAM_PASSTHRU, 1, 1, a, refused)) return;
    const long code = refused ? platform::registry::ERROR_INVALID_PARAMETER : CatalogExists(a[0].c_str());
    result(return_value, code, Quiet::NotFound);
}

static PHP_FUNCTION(ixs_create_catalog) {
    std::string a[2];
    bool refused;
    if (!fetch(INTERNAL_FUNCTION_PARAM_PASSTHRU, 2, 2, a, refused)) return;
    const long code =
        refused ? platform::registry::ERROR_INVALID_PARAMETER : CreateCatalog(a[0].c_str(), a[1].c_str());
    result(return_value, code, Quiet::None);
}

static PHP_FUNCTION(ixs_create_scope) {
    std::string a[3];
    bool refused;
    if (!fetch(INTERNAL_FUNCTION_PARAM_PASSTHRU, 2, 3, a, refused)) return;
    const long code = refused ? platform::registry::ERROR_INVALID_PARAMETER
                              : CreateScope(a[0].c_str(), a[1].c_str(), a[2].c_str());
    result(return_value, code, Quiet::None);
}

static PHP_FUNCTION(ixs_remove_scope) {
    std::string a[2];
    bool refused;
    if (!fetch(INTERNAL_FUNCTION_PARAM_PASSTHRU, 2, 2, a, refused)) return;
    const long code =
        refused ? platform::registry::ERROR_INVALID_PARAMETER : RemoveScope(a[0].c_str(), a[1].c_str());
    result(return_value, code, Quiet::NotFound);
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_ixs_catalog_exists, 0, 0, 1)
    ZEND_ARG_INFO(0, catalog)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_ixs_create_catalog, 0, 0, 2)
    ZEND_ARG_INFO(0, catalog)
    ZEND_ARG_INFO(0, location)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_ixs_create_scope, 0, 0, 2)
    ZEND_ARG_INFO(0, catalog)
    ZEND_ARG_INFO(0, path)
    ZEND_ARG_INFO_WITH_DEFAULT_VALUE(0, third, "\"\"")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_ixs_remove_scope, 0, 0, 2)
    ZEND_ARG_INFO(0, catalog)
    ZEND_ARG_INFO(0, path)
ZEND_END_ARG_INFO()

static const zend_function_entry ixs_functions[] = {
    PHP_FE(ixs_catalog_exists, arginfo_ixs_catalog_exists)
    PHP_FE(ixs_create_catalog, arginfo_ixs_create_catalog)
    PHP_FE(ixs_create_scope, arginfo_ixs_create_scope)
    PHP_FE(ixs_remove_scope, arginfo_ixs_remove_scope)
    PHP_FALIAS(ixscatalogexists, ixs_catalog_exists, arginfo_ixs_catalog_exists)
    PHP_FALIAS(ixscreatecatalog, ixs_create_catalog, arginfo_ixs_create_catalog)
    PHP_FALIAS(ixscreatescope, ixs_create_scope, arginfo_ixs_create_scope)
    PHP_FALIAS(ixsremovescope, ixs_remove_scope, arginfo_ixs_remove_scope)
    PHP_FE_END
};

static zend_result ixs_nothing(int, int) { return SUCCESS; }
static void ixs_info(zend_module_entry*) {}

zend_module_entry quillcat_module_entry = {
    STANDARD_MODULE_HEADER,
    "IXS_API",
    ixs_functions,
    ixs_nothing,
    ixs_nothing,
    ixs_nothing,
    ixs_nothing,
    ixs_info,
    nullptr,
    STANDARD_MODULE_PROPERTIES,
};

}  // extern "C"

ZEND_GET_MODULE(quillcat)

// The part of the DuckDB C API this program calls, declared from the API's
// documentation. No engine header ships with libduckdb.so, so the enum values
// and struct layouts here are written out by hand; tests/shell/engine_api_test.cc
// asks the engine itself to confirm each one.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Unsigned, so a loop counting down must not rely on the value going below zero.
typedef uint64_t idx_t;

// Success is zero, so a state used directly as a condition is true on failure.
typedef enum { DuckDBSuccess = 0, DuckDBError = 1 } duckdb_state;

// The numbers cross the library boundary as plain integers, so they must equal the engine's own.
// They have gaps (34 and 36 to 38 are not listed), so a table indexed by type needs room for holes
// and a switch needs a default.
typedef enum {
  DUCKDB_TYPE_INVALID = 0,
  DUCKDB_TYPE_BOOLEAN = 1,
  DUCKDB_TYPE_TINYINT = 2,
  DUCKDB_TYPE_SMALLINT = 3,
  DUCKDB_TYPE_INTEGER = 4,
  DUCKDB_TYPE_BIGINT = 5,
  DUCKDB_TYPE_UTINYINT = 6,
  DUCKDB_TYPE_USMALLINT = 7,
  DUCKDB_TYPE_UINTEGER = 8,
  DUCKDB_TYPE_UBIGINT = 9,
  DUCKDB_TYPE_FLOAT = 10,
  DUCKDB_TYPE_DOUBLE = 11,
  DUCKDB_TYPE_TIMESTAMP = 12,
  DUCKDB_TYPE_DATE = 13,
  DUCKDB_TYPE_TIME = 14,
  DUCKDB_TYPE_INTERVAL = 15,
  DUCKDB_TYPE_HUGEINT = 16,
  DUCKDB_TYPE_VARCHAR = 17,
  DUCKDB_TYPE_BLOB = 18,
  // Cells are integers whose size depends on the precision, so ask duckdb_decimal_internal_type
  // before reading the vector.
  DUCKDB_TYPE_DECIMAL = 19,
  DUCKDB_TYPE_TIMESTAMP_S = 20,
  DUCKDB_TYPE_TIMESTAMP_MS = 21,
  DUCKDB_TYPE_TIMESTAMP_NS = 22,
  // Cells are dictionary positions rather than text, and duckdb_enum_internal_type gives their
  // integer size.
  DUCKDB_TYPE_ENUM = 23,
  DUCKDB_TYPE_LIST = 24,
  DUCKDB_TYPE_STRUCT = 25,
  // Laid out as a list of structs: each row has a duckdb_list_entry, and the list's child is a
  // struct vector with the key as child 0 and the value as child 1.
  DUCKDB_TYPE_MAP = 26,
  // Stored as a signed 128-bit integer with the top bit flipped, so that integer order matches
  // text order. The bit has to be flipped back before duckdb_create_uuid.
  DUCKDB_TYPE_UUID = 27,
  // Laid out as a struct whose child 0 is the tag, so member i is found in child i + 1.
  DUCKDB_TYPE_UNION = 28,
  DUCKDB_TYPE_BIT = 29,
  DUCKDB_TYPE_TIME_TZ = 30,
  // An instant in UTC; the session's time zone matters only when it becomes text.
  DUCKDB_TYPE_TIMESTAMP_TZ = 31,
  DUCKDB_TYPE_UHUGEINT = 32,
  // The length is fixed, so there are no list entries: with size 3, row 2 owns child rows 6 to 8.
  DUCKDB_TYPE_ARRAY = 33,
  DUCKDB_TYPE_BIGNUM = 35,
  DUCKDB_TYPE_TIME_NS = 39,
  DUCKDB_TYPE_GEOMETRY = 40,
  DUCKDB_TYPE_VARIANT = 41,
} duckdb_type;

// Names only some statement kinds. The engine can return other numbers, so code must allow for a
// value that matches none of these.
typedef enum {
  DUCKDB_STATEMENT_TYPE_INVALID = 0,
  DUCKDB_STATEMENT_TYPE_SELECT = 1,
  DUCKDB_STATEMENT_TYPE_EXPLAIN = 4,
} duckdb_statement_type;

// Opaque handles: each is a struct holding one internal pointer.
typedef struct _duckdb_database {
  void* internal_ptr;
} * duckdb_database;
// A handle is a pointer: copying it shares the object, and every copy dangles once one of them is
// destroyed. The separate struct tags let the compiler reject a handle of the wrong kind.
typedef struct _duckdb_connection {
  void* internal_ptr;
} * duckdb_connection;
typedef struct _duckdb_config {
  void* internal_ptr;
} * duckdb_config;
typedef struct _duckdb_prepared_statement {
  void* internal_ptr;
} * duckdb_prepared_statement;
typedef struct _duckdb_pending_result {
  void* internal_ptr;
} * duckdb_pending_result;
typedef struct _duckdb_extracted_statements {
  void* internal_ptr;
} * duckdb_extracted_statements;
// A fetched chunk belongs to the caller, and its vectors are valid only until it is destroyed.
typedef struct _duckdb_data_chunk {
  void* internal_ptr;
} * duckdb_data_chunk;
// Belongs to its chunk or parent vector, which is why there is no destroy function for it.
typedef struct _duckdb_vector {
  void* internal_ptr;
} * duckdb_vector;
// The functions below that return one hand over a new handle, which the receiver must destroy.
typedef struct _duckdb_logical_type {
  void* internal_ptr;
} * duckdb_logical_type;
typedef struct _duckdb_value {
  void* internal_ptr;
} * duckdb_value;
typedef struct _duckdb_client_context {
  void* internal_ptr;
} * duckdb_client_context;

// Where a setting's value came from; the program passes no pointer for it,
// so only the type is declared.
typedef enum { DUCKDB_CONFIG_OPTION_SCOPE_INVALID = 0 } duckdb_config_option_scope;

// The result that duckdb_query and the execute functions fill; the caller
// owns the storage (six 8-byte fields) and frees the contents with
// duckdb_destroy_result.
typedef struct {
  // The five deprecated fields are here to keep the layout: with 8-byte fields they put
  // internal_data at byte 40. Read results through the functions instead.
  idx_t deprecated_column_count;
  idx_t deprecated_row_count;
  idx_t deprecated_rows_changed;
  void* deprecated_columns;
  char* deprecated_error_message;
  void* internal_data;
} duckdb_result;

// Vector payloads.
typedef struct {
  // The row's elements are consecutive rows of the child vector: offset 3 and length 2 mean child
  // rows 3 and 4. Length 0 is an empty list, while a NULL list is marked in the validity mask.
  uint64_t offset;
  uint64_t length;
} duckdb_list_entry;
// The value is upper * 2^64 + lower, with the sign in upper alone: -1 has upper -1 and every bit
// of lower set.
typedef struct {
  uint64_t lower;
  int64_t upper;
} duckdb_hugeint;
typedef struct {
  uint64_t lower;
  uint64_t upper;
} duckdb_uhugeint;
// Days since 1970-01-01, negative before it: -1 is 1969-12-31.
typedef struct {
  int32_t days;
} duckdb_date;
// Microseconds since midnight: 01:00:00 is 3600000000.
typedef struct {
  int64_t micros;
} duckdb_time;
typedef struct {
  int64_t nanos;
} duckdb_time_ns;
// Packs the time of day and the UTC offset into one word, so it is no plain count. Pass it on
// whole to duckdb_create_time_tz_value.
typedef struct {
  uint64_t bits;
} duckdb_time_tz;
// Microseconds since the start of 1970. The variants that follow differ only in unit, and as
// separate types they keep seconds from being passed as microseconds.
typedef struct {
  int64_t micros;
} duckdb_timestamp;
typedef struct {
  int64_t seconds;
} duckdb_timestamp_s;
typedef struct {
  int64_t millis;
} duckdb_timestamp_ms;
typedef struct {
  int64_t nanos;
} duckdb_timestamp_ns;
// The value is the unscaled integer: 12.34 as DECIMAL(4,2) has width 4, scale 2 and value 1234. It
// takes 128 bits here, so a cell stored in a smaller integer must be widened first.
typedef struct {
  uint8_t width;
  uint8_t scale;
  duckdb_hugeint value;
} duckdb_decimal;
// The parts are kept apart because months differ in length, so one month and 30 days are different
// contents.
typedef struct {
  int32_t months;
  int32_t days;
  int64_t micros;
} duckdb_interval;
// An arbitrary-precision integer: the magnitude's bytes, most significant
// first, and its sign.
typedef struct {
  // Holds the magnitude only: -258 is the two bytes 1 and 2 with is_negative set.
  uint8_t* data;
  idx_t size;
  bool is_negative;
} duckdb_bignum;

// Database and connection.
duckdb_state duckdb_open_ext(const char* path, duckdb_database* out_database, duckdb_config config,
                             char** out_error);
// Takes the handle's address, like the destroy functions, so that the caller's variable can be
// reset. A connection still open keeps the database alive.
void duckdb_close(duckdb_database* database);
duckdb_state duckdb_connect(duckdb_database database, duckdb_connection* out_connection);
void duckdb_disconnect(duckdb_connection* connection);
// Meant to be called from another thread while a query runs. It only raises a flag that the
// running query checks, so the query ends with an error some time after this returns.
void duckdb_interrupt(duckdb_connection connection);
const char* duckdb_library_version();
duckdb_state duckdb_create_config(duckdb_config* out_config);
// Works on the config object, so it must come before the duckdb_open_ext call that receives it.
duckdb_state duckdb_set_config(duckdb_config config, const char* name, const char* option);
void duckdb_destroy_config(duckdb_config* config);
// For memory handed over as char*, such as duckdb_get_varchar's text. Strings returned as const
// char* stay with the engine and must not be freed.
void duckdb_free(void* ptr);

// A connection's settings, read without running a query (a result may be
// streaming on it). The value is null for an unknown name.
void duckdb_connection_get_client_context(duckdb_connection connection,
                                          duckdb_client_context* out_context);
void duckdb_destroy_client_context(duckdb_client_context* context);
duckdb_value duckdb_client_context_get_config_option(duckdb_client_context context,
                                                     const char* name,
                                                     duckdb_config_option_scope* out_scope);

// Whole queries (used for small catalogue lookups).
duckdb_state duckdb_query(duckdb_connection connection, const char* query,
                          duckdb_result* out_result);
// Needed after a failed query too, because the result then holds the error.
void duckdb_destroy_result(duckdb_result* result);
// The text lives inside the result, so copy it before destroying the result.
const char* duckdb_result_error(duckdb_result* result);

// Statements, prepared one at a time and executed as a stream.
idx_t duckdb_extract_statements(duckdb_connection connection, const char* query,
                                duckdb_extracted_statements* out_extracted_statements);
// Extraction signals failure by a count of 0. The message is then read here, and the handle still
// has to be destroyed.
const char* duckdb_extract_statements_error(duckdb_extracted_statements extracted_statements);
void duckdb_destroy_extracted(duckdb_extracted_statements* extracted_statements);
// The index counts from 0 and must be below the count that extraction returned.
duckdb_state duckdb_prepare_extracted_statement(duckdb_connection connection,
                                                duckdb_extracted_statements extracted_statements,
                                                idx_t index,
                                                duckdb_prepared_statement* out_prepared_statement);
// A failed prepare still leaves a handle, which carries this message and needs destroying.
const char* duckdb_prepare_error(duckdb_prepared_statement prepared_statement);
void duckdb_destroy_prepare(duckdb_prepared_statement* prepared_statement);
duckdb_statement_type duckdb_prepared_statement_type(duckdb_prepared_statement statement);
duckdb_state duckdb_prepare(duckdb_connection connection, const char* query,
                            duckdb_prepared_statement* out_prepared_statement);
// Parameters count from 1, unlike the column, child and statement indexes in this header.
duckdb_state duckdb_bind_value(duckdb_prepared_statement prepared_statement, idx_t param_idx,
                               duckdb_value val);
duckdb_state duckdb_execute_prepared(duckdb_prepared_statement prepared_statement,
                                     duckdb_result* out_result);
// Rows are produced while chunks are fetched, so a query can start well and still fail midway.
// Executing another query on the connection ends the stream.
duckdb_state duckdb_execute_prepared_streaming(duckdb_prepared_statement prepared_statement,
                                               duckdb_result* out_result);
// A query started in two steps: creating the pending result clears the
// connection's interrupt flag, executing it runs the query.
duckdb_state duckdb_pending_prepared_streaming(duckdb_prepared_statement prepared_statement,
                                               duckdb_pending_result* out_result);
const char* duckdb_pending_error(duckdb_pending_result pending_result);
duckdb_state duckdb_execute_pending(duckdb_pending_result pending_result,
                                    duckdb_result* out_result);
// The pending result stays the caller's after duckdb_execute_pending and is destroyed separately
// from the result.
void duckdb_destroy_pending(duckdb_pending_result* pending_result);

// Result shape and chunks.
idx_t duckdb_column_count(duckdb_result* result);
const char* duckdb_column_name(duckdb_result* result, idx_t col);
duckdb_type duckdb_column_type(duckdb_result* result, idx_t col);
// Gives the full type, with scale, dictionary and children, where duckdb_column_type gives only
// the id. ColumnType takes over the returned handle.
duckdb_logical_type duckdb_column_logical_type(duckdb_result* result, idx_t col);
duckdb_statement_type duckdb_result_statement_type(duckdb_result result);
// Returns null both at the end and on an error, so check duckdb_result_error after the last chunk.
// Taking the result by value is enough, because the position is kept behind internal_data.
duckdb_data_chunk duckdb_fetch_chunk(duckdb_result result);
void duckdb_destroy_data_chunk(duckdb_data_chunk* chunk);
idx_t duckdb_data_chunk_get_size(duckdb_data_chunk chunk);
duckdb_vector duckdb_data_chunk_get_vector(duckdb_data_chunk chunk, idx_t col_idx);

// Vectors.
void* duckdb_vector_get_data(duckdb_vector vector);
// One bit for each row in 64-bit words, set when the value is not NULL: row 70 is bit 6 of word 1.
// A null pointer means that no row is NULL.
uint64_t* duckdb_vector_get_validity(duckdb_vector vector);
// One child vector serves all rows of the list; a row's duckdb_list_entry picks out its part.
duckdb_vector duckdb_list_vector_get_child(duckdb_vector vector);
duckdb_vector duckdb_array_vector_get_child(duckdb_vector vector);
// Struct children run parallel to the parent, so the same row number applies in each. A NULL
// struct is marked in the parent's mask.
duckdb_vector duckdb_struct_vector_get_child(duckdb_vector vector, idx_t index);

// Logical types.
duckdb_type duckdb_get_type_id(duckdb_logical_type type);
void duckdb_destroy_logical_type(duckdb_logical_type* type);
duckdb_logical_type duckdb_list_type_child_type(duckdb_logical_type type);
duckdb_logical_type duckdb_array_type_child_type(duckdb_logical_type type);
idx_t duckdb_array_type_array_size(duckdb_logical_type type);
duckdb_logical_type duckdb_map_type_key_type(duckdb_logical_type type);
duckdb_logical_type duckdb_map_type_value_type(duckdb_logical_type type);
idx_t duckdb_struct_type_child_count(duckdb_logical_type type);
// Returned as a non-const char*, so the caller frees it, as TakeEngineString does.
char* duckdb_struct_type_child_name(duckdb_logical_type type, idx_t index);
duckdb_logical_type duckdb_struct_type_child_type(duckdb_logical_type type, idx_t index);
idx_t duckdb_union_type_member_count(duckdb_logical_type type);
char* duckdb_union_type_member_name(duckdb_logical_type type, idx_t index);
duckdb_logical_type duckdb_union_type_member_type(duckdb_logical_type type, idx_t index);
uint8_t duckdb_decimal_width(duckdb_logical_type type);
uint8_t duckdb_decimal_scale(duckdb_logical_type type);
// SMALLINT up to 4 digits, INTEGER up to 9, BIGINT up to 18 and HUGEINT up to 38, so DECIMAL(10,2)
// is read as int64_t.
duckdb_type duckdb_decimal_internal_type(duckdb_logical_type type);
duckdb_type duckdb_enum_internal_type(duckdb_logical_type type);
uint32_t duckdb_enum_dictionary_size(duckdb_logical_type type);
char* duckdb_enum_dictionary_value(duckdb_logical_type type, idx_t index);
// The name a type was given (JSON is a VARCHAR named so); null when none.
char* duckdb_logical_type_get_alias(duckdb_logical_type type);

// Values, rebuilt from result cells so the engine can cast them to text.
duckdb_value duckdb_create_double(double input);
duckdb_value duckdb_create_float(float input);
duckdb_value duckdb_create_date(duckdb_date input);
duckdb_value duckdb_create_time(duckdb_time input);
duckdb_value duckdb_create_time_ns(duckdb_time_ns input);
duckdb_value duckdb_create_time_tz_value(duckdb_time_tz value);
duckdb_value duckdb_create_timestamp(duckdb_timestamp input);
// Takes the same payload as a plain timestamp; the type it gives the value makes the text carry an
// offset.
duckdb_value duckdb_create_timestamp_tz(duckdb_timestamp input);
duckdb_value duckdb_create_timestamp_s(duckdb_timestamp_s input);
duckdb_value duckdb_create_timestamp_ms(duckdb_timestamp_ms input);
duckdb_value duckdb_create_timestamp_ns(duckdb_timestamp_ns input);
duckdb_value duckdb_create_interval(duckdb_interval input);
duckdb_value duckdb_create_bool(bool input);
duckdb_value duckdb_create_int8(int8_t input);
duckdb_value duckdb_create_uint8(uint8_t input);
duckdb_value duckdb_create_int16(int16_t input);
duckdb_value duckdb_create_uint16(uint16_t input);
duckdb_value duckdb_create_int32(int32_t input);
duckdb_value duckdb_create_uint32(uint32_t input);
duckdb_value duckdb_create_int64(int64_t input);
duckdb_value duckdb_create_uint64(uint64_t input);
duckdb_value duckdb_create_hugeint(duckdb_hugeint input);
duckdb_value duckdb_create_uhugeint(duckdb_uhugeint input);
duckdb_value duckdb_create_uuid(duckdb_uhugeint input);
duckdb_value duckdb_create_decimal(duckdb_decimal input);
// `input.size` must be at least 1: the engine throws on an empty magnitude.
duckdb_value duckdb_create_bignum(duckdb_bignum input);
// The length is explicit, so the text needs no terminator and may contain zero bytes.
duckdb_value duckdb_create_varchar_length(const char* text, idx_t length);
duckdb_value duckdb_create_blob(const uint8_t* data, idx_t length);
// The value is a dictionary position, and the type supplies the dictionary.
duckdb_value duckdb_create_enum_value(duckdb_logical_type type, uint64_t value);
duckdb_value duckdb_create_null_value();
// Takes the element's type rather than the list's, so that an empty list is typed too.
duckdb_value duckdb_create_list_value(duckdb_logical_type child_type, duckdb_value* values,
                                      idx_t value_count);
duckdb_value duckdb_create_array_value(duckdb_logical_type child_type, duckdb_value* values,
                                       idx_t value_count);
// Takes the struct's own type and no count, so values must hold one entry for each field in the
// type's order.
duckdb_value duckdb_create_struct_value(duckdb_logical_type type, duckdb_value* values);
// keys[i] belongs to values[i], so both arrays need entry_count entries.
duckdb_value duckdb_create_map_value(duckdb_logical_type map_type, duckdb_value* keys,
                                     duckdb_value* values, idx_t entry_count);
// The tag counts members from 0, while in a vector the same member sits one child further on.
duckdb_value duckdb_create_union_value(duckdb_logical_type union_type, idx_t tag_index,
                                       duckdb_value value);
void duckdb_destroy_value(duckdb_value* value);
// The value's text, which the caller frees with duckdb_free.
char* duckdb_get_varchar(duckdb_value value);

// Statements' parameters and what their results hold.
typedef enum {
  DUCKDB_RESULT_TYPE_INVALID = 0,
  DUCKDB_RESULT_TYPE_CHANGED_ROWS = 1,
  DUCKDB_RESULT_TYPE_NOTHING = 2,
  DUCKDB_RESULT_TYPE_QUERY_RESULT = 3,
} duckdb_result_type;
// When this is not 0, each parameter needs a duckdb_bind_value before the statement can run.
idx_t duckdb_nparams(duckdb_prepared_statement prepared_statement);
// Tells rows to print from other outcomes: an INSERT reports changed rows, a CREATE TABLE nothing.
duckdb_result_type duckdb_result_return_type(duckdb_result result);

// Scalar functions the program registers (getenv).
typedef struct _duckdb_scalar_function {
  void* internal_ptr;
} * duckdb_scalar_function;
typedef struct _duckdb_function_info {
  void* internal_ptr;
} * duckdb_function_info;
// Called for a whole chunk at a time: it must fill as many output rows as the input chunk holds.
typedef void (*duckdb_scalar_function_t)(duckdb_function_info info, duckdb_data_chunk input,
                                         duckdb_vector output);
duckdb_scalar_function duckdb_create_scalar_function();
// Needed after registration as well, which does not take over the handle.
void duckdb_destroy_scalar_function(duckdb_scalar_function* scalar_function);
void duckdb_scalar_function_set_name(duckdb_scalar_function scalar_function, const char* name);
void duckdb_scalar_function_add_parameter(duckdb_scalar_function scalar_function,
                                          duckdb_logical_type type);
void duckdb_scalar_function_set_return_type(duckdb_scalar_function scalar_function,
                                            duckdb_logical_type type);
void duckdb_scalar_function_set_function(duckdb_scalar_function scalar_function,
                                         duckdb_scalar_function_t function);
duckdb_state duckdb_register_scalar_function(duckdb_connection con,
                                             duckdb_scalar_function scalar_function);
typedef struct _duckdb_bind_info {
  void* internal_ptr;
} * duckdb_bind_info;
// Runs while the query is planned, before any row exists, so an error set here stops the query
// before it executes.
typedef void (*duckdb_scalar_function_bind_t)(duckdb_bind_info info);
void duckdb_scalar_function_set_bind(duckdb_scalar_function scalar_function,
                                     duckdb_scalar_function_bind_t bind);
void duckdb_scalar_function_bind_set_error(duckdb_bind_info info, const char* error);
// The context of the query being bound.
void duckdb_scalar_function_get_client_context(duckdb_bind_info info,
                                               duckdb_client_context* out_context);
duckdb_logical_type duckdb_create_logical_type(duckdb_type type);
// The engine copies the bytes into the vector, so the text may be temporary.
void duckdb_vector_assign_string_element_len(duckdb_vector vector, idx_t index, const char* str,
                                             idx_t str_len);
// An output vector may have no mask yet. Call this first, then fetch the mask with
// duckdb_vector_get_validity, then mark rows in it.
void duckdb_vector_ensure_validity_writable(duckdb_vector vector);
void duckdb_validity_set_row_invalid(uint64_t* validity, idx_t row);
bool duckdb_get_bool(duckdb_value value);

// Table functions and replacement scans the program registers (the table
// `_`, which reads the last result back).
typedef void (*duckdb_delete_callback_t)(void* data);
typedef struct _duckdb_table_function {
  void* internal_ptr;
} * duckdb_table_function;
typedef struct _duckdb_init_info {
  void* internal_ptr;
} * duckdb_init_info;
// Bind declares the columns and stores what the scan needs, init sets up the scan's state, and the
// main function is then called repeatedly to fill chunks.
typedef void (*duckdb_table_function_bind_t)(duckdb_bind_info info);
typedef void (*duckdb_table_function_init_t)(duckdb_init_info info);
typedef void (*duckdb_table_function_t)(duckdb_function_info info, duckdb_data_chunk output);
duckdb_table_function duckdb_create_table_function();
void duckdb_destroy_table_function(duckdb_table_function* table_function);
void duckdb_table_function_set_name(duckdb_table_function table_function, const char* name);
// Ties data to the function itself, shared by all its scans; the engine calls destroy when it lets
// go of it.
void duckdb_table_function_set_extra_info(duckdb_table_function table_function, void* extra_info,
                                          duckdb_delete_callback_t destroy);
void duckdb_table_function_set_bind(duckdb_table_function table_function,
                                    duckdb_table_function_bind_t bind);
void duckdb_table_function_set_init(duckdb_table_function table_function,
                                    duckdb_table_function_init_t init);
void duckdb_table_function_set_function(duckdb_table_function table_function,
                                        duckdb_table_function_t function);
duckdb_state duckdb_register_table_function(duckdb_connection con, duckdb_table_function function);
void* duckdb_bind_get_extra_info(duckdb_bind_info info);
void duckdb_bind_add_result_column(duckdb_bind_info info, const char* name,
                                   duckdb_logical_type type);
void duckdb_bind_set_bind_data(duckdb_bind_info info, void* bind_data,
                               duckdb_delete_callback_t destroy);
// Helps the optimiser plan; it does not limit the rows the function returns.
void duckdb_bind_set_cardinality(duckdb_bind_info info, idx_t cardinality, bool is_exact);
void duckdb_bind_set_error(duckdb_bind_info info, const char* error);
void* duckdb_init_get_bind_data(duckdb_init_info info);
void duckdb_init_set_init_data(duckdb_init_info info, void* init_data,
                               duckdb_delete_callback_t destroy);
// The state made by init, where a scan keeps its position from one chunk to the next.
void* duckdb_function_get_init_data(duckdb_function_info info);
// Must be set on each call of a table function: a size of 0 ends the scan.
void duckdb_data_chunk_set_size(duckdb_data_chunk chunk, idx_t size);
// Makes `to_vector` share the values (and their buffers) of `from_vector`.
void duckdb_vector_reference_vector(duckdb_vector to_vector, duckdb_vector from_vector);
// The most rows a standard chunk holds. Ask for it rather than fixing a number, as it is chosen
// when the engine is built.
idx_t duckdb_vector_size();
// Counts the elements in the child vector, not the list rows.
idx_t duckdb_list_vector_get_size(duckdb_vector vector);
typedef struct _duckdb_replacement_scan_info {
  void* internal_ptr;
} * duckdb_replacement_scan_info;
// Called for a table name that the catalogue does not resolve. Naming a function here replaces the
// table, and returning without doing so leaves the name unresolved.
typedef void (*duckdb_replacement_callback_t)(duckdb_replacement_scan_info info,
                                              const char* table_name, void* data);
// Set on the database, so it applies to all its connections, and extra_data must last as long as
// the scan is registered.
void duckdb_add_replacement_scan(duckdb_database db, duckdb_replacement_callback_t replacement,
                                 void* extra_data, duckdb_delete_callback_t delete_callback);
void duckdb_replacement_scan_set_function_name(duckdb_replacement_scan_info info,
                                               const char* function_name);

// Log storage: the engine hands each log entry it keeps to a storage
// registered under a name, which the logging_storage setting picks.
typedef struct _duckdb_log_storage {
  void* internal_ptr;
} * duckdb_log_storage;
// The timestamp and strings are lent for the call, so copy whatever is kept longer.
typedef void (*duckdb_logger_write_log_entry_t)(void* extra_data, duckdb_timestamp* timestamp,
                                                const char* level, const char* log_type,
                                                const char* log_message);
duckdb_log_storage duckdb_create_log_storage();
void duckdb_destroy_log_storage(duckdb_log_storage* log_storage);
void duckdb_log_storage_set_write_log_entry(duckdb_log_storage log_storage,
                                            duckdb_logger_write_log_entry_t function);
void duckdb_log_storage_set_extra_data(duckdb_log_storage log_storage, void* extra_data,
                                       duckdb_delete_callback_t delete_callback);
void duckdb_log_storage_set_name(duckdb_log_storage log_storage, const char* name);
// Has to come before logging_storage is set to the storage's name.
duckdb_state duckdb_register_log_storage(duckdb_database database, duckdb_log_storage log_storage);

}  // extern "C"

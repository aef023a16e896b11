/* Writes the workbooks that the reader's tests and benchmark read, with libxlsxwriter.
 *
 *   xl_fixture_builder <dir>                  mapping.xlsx (shared strings), mapping-inline.xlsx
 *                                             (inline strings), tiny.xlsx
 *   xl_fixture_builder --bench <file> <rows>  one sheet of <rows> data rows and 17 text columns
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

/* Maps a library result to this program's convention of 0 for success and 1 for failure, so the
   callers can return it directly as their own status. It is given the result of workbook_close,
   which is when the package is assembled and written, so an unwritable path is reported here. */
static int check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) {
        fprintf(stderr, "xl_fixture_builder: %s: %s\n", what, lxw_strerror(e));
        return 1;
    }
    return 0;
}

/* Both variants get the same cells, so a reader should return equal texts from either. Cells must
   stay in ascending row order within a sheet: with inline_strings set, the library flushes a row
   once a later one is begun and can't go back to it. */
static int write_mapping(const char* path, int inline_strings) {
    /* The first field is constant_memory, the mode in which the library writes texts into the
       sheet itself instead of the shared string table. */
    lxw_workbook_options options = {inline_strings ? LXW_TRUE : LXW_FALSE, NULL, LXW_FALSE};
    lxw_workbook* wb = workbook_new_opt(path, &options);
    if (!wb) {
        fprintf(stderr, "xl_fixture_builder: cannot create %s\n", path);
        return 1;
    }
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* italic = workbook_add_format(wb);
    format_set_italic(italic);

    lxw_worksheet* cover = workbook_add_worksheet(wb, "Cover");
    worksheet_write_string(cover, 0, 0, "Cover page", NULL);

    lxw_worksheet* map = workbook_add_worksheet(wb, "ZO Vivir Mapping (ARC)");
    static const char* header[17] = {"A",        "B", "C",          "D",      "E",     "F",
                                     "G",        "H", "Discipline", "Entity", "Types", "Set",
                                     "Property", "N", "O",          "P",      "Values"};
    for (int c = 0; c < 17; ++c)
        worksheet_write_string(map, 0, (lxw_col_t)c, header[c], bold);
    worksheet_write_string(map, 1, 8, "ARC", NULL);
    worksheet_write_string(map, 1, 9, "IfcWall", NULL);
    worksheet_write_string(map, 1, 10, "*SOLIDWALL, PARTITIONING", NULL);
    worksheet_write_string(map, 1, 11, "SGPset_Wall", NULL);
    worksheet_write_string(map, 1, 12, "FireRating", NULL);
    worksheet_write_string(map, 1, 16, "1 HR, 2 HR", NULL);

    worksheet_write_number(map, 2, 13, 42.5, NULL);
    worksheet_write_boolean(map, 2, 14, 1, NULL);
    /* A blank cell is stored only because it carries a format; with NULL the library would skip
       it. */
    worksheet_write_blank(map, 2, 15, bold);
    /* The library doesn't evaluate formulas, so the result "AB" is supplied as the cached value. */
    worksheet_write_formula_str(map, 2, 16, "=\"A\"&\"B\"", NULL, "AB");

    /* row 3 stays empty */
    worksheet_write_string(map, 4, 8, "Z\xC3\xBCrich \xE2\x80\x93 \xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x8F\x97",
                           NULL);
    lxw_rich_string_tuple fire = {bold, "Fire"};
    lxw_rich_string_tuple rating = {italic, "Rating"};
    /* The library walks the runs up to the NULL, so the terminator must stay last. The cell's text
       is split over two formatted runs that join to "FireRating". */
    lxw_rich_string_tuple* runs[] = {&fire, &rating, NULL};
    worksheet_write_rich_string(map, 4, 9, runs, NULL);
    worksheet_write_string(map, 4, 10, "  padded  ", NULL);
    /* The literal is split because "\x01b" would be read as the single escape 0x1B. */
    worksheet_write_string(map, 4, 11,
                           "a\x01"
                           "b",
                           NULL);
    worksheet_write_formula_num(map, 4, 12, "=1+1", NULL, 2);
    /* Rows 5 to 8 are left out, so the sheet's last row is 9 despite the gap. */
    worksheet_write_string(map, 9, 0, "end", NULL);

    workbook_add_worksheet(wb, "Empty");

    lxw_worksheet* space = workbook_add_worksheet(wb, "Space Values");
    worksheet_write_string(space, 0, 0, "Key", NULL);
    worksheet_write_string(space, 0, 1, "Value", NULL);
    worksheet_write_string(space, 1, 0, "Room Name", NULL);
    worksheet_write_string(space, 1, 1, "OFFICE", NULL);
    /* Closing also frees the workbook with its sheets and formats, so none of them may be used
       afterwards. */
    return check(workbook_close(wb), path);
}

static int write_tiny(const char* path) {
    lxw_workbook* wb = workbook_new(path);
    if (!wb)
        return 1;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "S");
    worksheet_write_string(ws, 0, 0, "a", NULL);
    worksheet_write_number(ws, 1, 1, 1.5, NULL);
    /* False is still a stored cell, unlike an empty one. */
    worksheet_write_boolean(ws, 2, 0, 0, NULL);
    return check(workbook_close(wb), path);
}

/* A mapping sheet as large as real ones: every cell a text, many of them repeated. */
static int write_bench(const char* path, long rows) {
    lxw_workbook_options options = {LXW_FALSE, NULL, LXW_TRUE};
    lxw_workbook* wb = workbook_new_opt(path, &options);
    if (!wb)
        return 1;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "ZO Vivir Mapping");
    char buf[64];
    for (int c = 0; c < 17; ++c) {
        snprintf(buf, sizeof buf, "Column %d", c);
        worksheet_write_string(ws, 0, (lxw_col_t)c, buf, NULL);
    }
    /* Row 0 holds the headings, so data starts at 1; a count of zero or less leaves just the
       headings. */
    for (long r = 1; r <= rows; ++r) {
        for (int c = 0; c < 17; ++c) {
            /* Columns 0, 4, 8, 12 and 16 get texts unique to their cell; the other twelve share
               500 values. In column 1, row 1 gives (7 + 1) % 500 = 8, and row 501 gives "Value 8"
               again. */
            if (c % 4 == 0)
                snprintf(buf, sizeof buf, "Row %ld value %d", r, c);
            else
                snprintf(buf, sizeof buf, "Value %ld", (r * 7 + c) % 500);
            worksheet_write_string(ws, (lxw_row_t)r, (lxw_col_t)c, buf, NULL);
        }
    }
    return check(workbook_close(wb), path);
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--bench") == 0)
        return write_bench(argv[2], atol(argv[3]));
    if (argc != 2) {
        fprintf(stderr, "usage: xl_fixture_builder <dir> | --bench <file> <rows>\n");
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/mapping.xlsx", argv[1]);
    if (write_mapping(path, 0))
        return 1;
    snprintf(path, sizeof path, "%s/mapping-inline.xlsx", argv[1]);
    if (write_mapping(path, 1))
        return 1;
    snprintf(path, sizeof path, "%s/tiny.xlsx", argv[1]);
    return write_tiny(path);
}

// Reading IFC files (ISO 10303-21 text).
#pragma once

#include "ifcparse/IfcBaseClass.h"
#include "ifcparse/IfcSchema.h"

#include <memory>
#include <string>

namespace IfcParse {

// Outcome of opening a file. value() is 0 (SUCCESS) when the file was read; the object converts to
// true exactly then.
class file_open_status {
public:
    enum result { SUCCESS = 0, READ_ERROR = 1, NO_HEADER = 2, UNSUPPORTED_SCHEMA = 3, SYNTAX_ERROR = 4 };
    file_open_status(result r = SUCCESS) : result_(r) {}
    result value() const { return result_; }
    explicit operator bool() const { return result_ == SUCCESS; }
    bool operator==(result r) const { return result_ == r; }
    bool operator!=(result r) const { return result_ != r; }

private:
    result result_;
};

class IfcFile {
public:
    // Reads and indexes the file at an 8-bit path. Instances are read when they are first used. The
    // outcome is in good(); a file in another schema than IFC4 is read with success and then lists no
    // IFC4 instances.
    explicit IfcFile(const std::string& path);
    // Reads from text held in memory (the text is copied).
    static std::unique_ptr<IfcFile> from_text(const std::string& text);
    ~IfcFile();
    IfcFile(const IfcFile&) = delete;
    IfcFile& operator=(const IfcFile&) = delete;

    file_open_status good() const;
    // Why opening failed, empty after success.
    const std::string& error_message() const;
    // The first schema name of the header's FILE_SCHEMA, as written.
    const std::string& schema_name() const;
    // The IFC4 schema when the file is written in it, else null.
    const schema_definition* schema() const;

    // Every instance of the class T and of its subtypes, in file order. Never null.
    template <class T> typename aggregate_of<T>::ptr instances_by_type() {
        boost::shared_ptr<void>& cache = cached_list(&T::Class());
        if (!cache) {
            typename aggregate_of<T>::ptr out(new aggregate_of<T>());
            out->reserve(count_of_type(&T::Class()));
            each_of_type(&T::Class(), out.get(), [](void* ctx, IfcUtil::IfcBaseClass* inst) {
                static_cast<aggregate_of<T>*>(ctx)->push(static_cast<T*>(inst));
            });
            cache = out;
        }
        return boost::static_pointer_cast<aggregate_of<T>>(cache);
    }
    aggregate_of_instance::ptr instances_by_type(const declaration* decl);
    // By name, case-insensitive; an empty list for a name the schema does not have.
    aggregate_of_instance::ptr instances_by_type(const std::string& name);
    // Same as instances_by_type, but without the subtypes.
    aggregate_of_instance::ptr instances_by_type_excl_subtypes(const declaration* decl);

    // The instance with that number; throws IfcException when there is none or it cannot be read.
    IfcUtil::IfcBaseClass* instance_by_id(int id);
    // Number of instances in the file.
    std::size_t size() const;

    // The instances that refer to the given one through the attribute (an index into
    // all_attributes()) of the entity `relation`, in file order.
    aggregate_of_instance::ptr getInverse(const IfcUtil::IfcBaseClass* instance, const entity& relation,
                                          std::size_t attribute);

    detail::FileImpl* impl() const { return impl_.get(); }
    // The list the file keeps for a class (see instances_by_type).
    boost::shared_ptr<void>& cached_list(const declaration* decl);
    // The number of instances of the entity and its subtypes, and a call of sink for each in file order.
    std::size_t count_of_type(const declaration* decl) const;
    void each_of_type(const declaration* decl, void* ctx, IfcUtil::access::Sink sink);

private:
    IfcFile();
    std::unique_ptr<detail::FileImpl> impl_;
};

} // namespace IfcParse

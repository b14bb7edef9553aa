// Tensors, canvases, index terms and assignments: their creation through the environment handle, and the
// views of the tensor and canvas handles.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "api/Env.hpp"
#include "api/HandleChecks.hpp"
#include "builders/ContainerBuilders.hpp"
#include "conditions/IndexRule.hpp"
#include "containers/CanvasWrapper.hpp"
#include "containers/DataBlock.hpp"
#include "containers/TensorWrapper.hpp"
#include "core/BuildScope.hpp"
#include "core/Env.hpp"
#include "core/TensorBlock.hpp"
#include "core/TermWrapper.hpp"

namespace Nevora {

namespace {

namespace Impl = Nevora_Impl;

// The messages of one kind of container.
struct ContainerTexts {
    // Used for an empty outer list and, with data, also for a nested list whose inner lists hold
    // nothing.
    const char* noElements;
    const char* noImplementation;
    const char* foreignTerm;
    // Thrown by refuseDeepNesting, not by the builders in this file.
    const char* tooDeep;
    const char* name;
    // For the memory check: "a tensor", "a canvas".
    const char* sizedName;
};

// The texts are filled in by position, so a new or moved field of ContainerTexts has to be matched
// in this list and in the canvas list below.
constexpr ContainerTexts tensorTexts{
    "Attempting to create Tensor with no elements!\n", "Tensor contains Terms with no implementation!\n",
    "Tensor has terms that do not share the same environment!\n",
    "Attempting to create Tensor from a list nested deeper than six levels!\n", "tensor", "a tensor"};
constexpr ContainerTexts canvasTexts{
    "Attempting to create Canvas with no elements!\n", "Canvas contains Terms with no implementation!\n",
    "Canvas has terms that do not share the same environment!\n",
    "Attempting to create Canvas from a list nested deeper than six levels!\n", "canvas", "a canvas"};

constexpr const char* indexEmptyMessage = "Index vector is compromised\n";
constexpr const char* indexForeignMessage = "Index operator on terms that do not share the same environment!\n";
constexpr const char* assignmentCountMessage =
    "Assignment Error! number of indices must match number of values to be assigned!";
constexpr const char* assignmentDimensionMessage =
    "Assignment Error! Numbef of indexes does not match Canvas dimensionality!";
constexpr const char* assignmentForeignCanvasMessage =
    "Assignemnt constructor called on Canvas of Terms that do not share the same environment!\n";
constexpr const char* assignmentForeignTermMessage =
    "Assignemnt constructor called on terms that do not share the same environment!\n";
constexpr const char* assignmentEmptyTermMessage = "Assignment Error! An index or value term has no implementation!\n";

// Every innermost element, depth first.
template <typename Nested, typename Action>
void forEachElement(const Nested& list, Action&& action) {
    // The depth is known from the type, so the recursion is unrolled at compile time. A plain if
    // would not compile, because both branches would be instantiated and the action would be
    // applied to inner lists. The action is handed down as the same object, so what it collects
    // builds up over all levels.
    if constexpr (Impl::NestingDepth<Nested>::value > 1) {
        for (const auto& inner : list) forEachElement(inner, action);
    } else {
        for (const auto& x : list) action(x);
    }
}

// The shape of a list of terms and its handles in row-major order; every term is checked (depth first)
// before the shape.
template <typename Nested>
Impl::TensorBlock<Impl::TermWrapper*> termLayout(const Impl::Env& env, const Nested& list,
                                                  const ContainerTexts& texts) {
    std::vector<Impl::TermWrapper*> handles;
    // The walk does not need a regular shape: {{a, b}, {c}} visits a, b and c. A bad term is
    // therefore reported even when the list is ragged as well.
    forEachElement(list, [&](const Term& t) {
        handles.push_back(checks::wrapperIn(env, t, texts.foreignTerm, texts.noImplementation));
    });
    // This block of Terms is used for its shape; its elements are replaced by the wrappers in the
    // next step.
    const Impl::TensorBlock<Term> layout = Impl::TensorBlock<Term>::fromNested(list);
    // Works because the depth-first walk and row-major order agree: {{a, b}, {c, d}} gives a, b,
    // c, d, and the element at (1, 0) is number 1 * 2 + 0 = 2, which is c.
    return layout.withElements(std::move(handles));
}

// A data block of the list's element kind with at least one element.
template <typename Nested>
Impl::DataBlock dataBlockOf(const Nested& list, const ContainerTexts& texts) {
    using Element = typename Impl::NestedElement<Nested>::type;
    Impl::TensorBlock<Element> block = Impl::TensorBlock<Element>::fromNested(list);
    // The empty test in containerFrom sees the outermost list alone. A list such as {{}, {}}
    // passes it, and its lack of elements shows up here.
    if (block.elements.empty()) throw std::runtime_error(texts.noElements);
    return Impl::DataBlock(std::move(block));
}

// A tensor or canvas from a nested list: of terms through `fromTerms`, of data through `fromData`, once the
// list has passed every check.
template <typename Handle, typename Nested, typename FromTerms, typename FromData>
Handle containerFrom(Env& self, const Nested& list, const ContainerTexts& texts, FromTerms fromTerms,
                     FromData fromData) {
    // Comes before the environment is looked at, so an empty list is refused with this message
    // even through an ended environment.
    if (list.empty()) throw std::runtime_error(texts.noElements);
    Impl::Env& impl = checks::liveEnvironment(self);
    const Nevora_Impl::BuildScope scope(impl);
    Handle result;
    // Decided by the innermost element type at compile time. The branch not taken is discarded, so
    // a list of numbers needs no term checks and a list of terms no data block.
    if constexpr (std::is_same_v<typename Impl::NestedElement<Nested>::type, Term>) {
        const Impl::TensorBlock<Impl::TermWrapper*> layout = termLayout(impl, list, texts);
        // A tensor lists its terms, a canvas makes a cell per term; both once per scenario copy.
        checks::requireMemoryFor(impl, static_cast<long>(layout.elements.size()) *
                                           checks::buildCount(impl, layout.elements), 256, texts.sizedName);
        // The layout goes to the builder after the memory check, whose count is elements times
        // copies: 6 terms built for 10 copies count as 60.
        result.wrapper = fromTerms(impl, layout);
    } else
        result.wrapper = fromData(impl, dataBlockOf(list, texts));
    // The handle points back to the caller's Env object, and get on a tensor or canvas goes
    // through this pointer. That Env object therefore has to stay in place for as long as get is
    // used.
    result.env = &self;
    result.envSerial = impl.serial;
    return result;
}

// Index terms select one element per dimension of a container that has elements.
template <typename Container>
void checkIndexCount(const std::vector<Impl::TermWrapper*>& indices, const Container& container) {
    // A container holds either a data block or a main block of terms; mainBlock is dereferenced
    // only when there is no data block.
    const int dimensions = container.dataBlock ? Impl::dimensionCountOf(*container.dataBlock)
                                               : container.mainBlock->dimensionCount();
    const int elements =
        container.dataBlock ? Impl::elementCountOf(*container.dataBlock) : container.mainBlock->elementCount();
    // Compared before the empty test, so a wrong number of indices is reported first. A container
    // of three dimensions needs exactly three index terms.
    if (static_cast<int>(indices.size()) != dimensions) throw std::runtime_error(Impl::indexCountMessage);
    if (elements == 0) throw std::runtime_error(Impl::emptyBlockMessage);
}

// The object behind a container handle that the calling environment may use.
template <typename Handle>
auto& containerIn(const Impl::Env& env, const Handle& handle, const char* name, const char* foreignMessage) {
    // The three tests go from the handle outwards: no object, an ended environment, another live
    // environment. Liveness stands before the serial comparison so that an ended environment gets
    // its own message, and the wrapper is dereferenced last.
    if (handle.wrapper == nullptr) throw std::runtime_error(std::string("This ") + name + " is empty.\n");
    if (!Impl::Env::isLive(handle.envSerial))
        throw std::runtime_error(std::string("This ") + name + " belongs to an environment that has ended.\n");
    if (handle.envSerial != env.serial) throw std::runtime_error(foreignMessage);
    return *handle.wrapper;
}

// For canvas methods that are called without an environment. It makes the first two tests of
// containerIn and leaves out the third, as there is no calling environment to compare the serial
// with.
const Impl::CanvasWrapper& usableCanvas(const Canvas& canvas) {
    if (canvas.wrapper == nullptr) throw std::runtime_error("This canvas is empty.\n");
    if (!Impl::Env::isLive(canvas.envSerial))
        throw std::runtime_error("This canvas belongs to an environment that has ended.\n");
    return *canvas.wrapper;
}

// Results keep the order of the terms. A term of another environment and one without
// implementation get different messages, which the caller supplies.
std::vector<Impl::TermWrapper*> wrappersIn(const Impl::Env& env, const std::vector<Term>& terms,
                                           const char* foreignMessage, const char* emptyMessage) {
    std::vector<Impl::TermWrapper*> wrappers;
    wrappers.reserve(terms.size());
    for (const Term& t : terms)
        wrappers.push_back(checks::wrapperIn(env, t, foreignMessage, emptyMessage));
    return wrappers;
}

template <int N>
NestedList<Term, N> elementTermsOf(const Canvas& canvas) {
    const Impl::CanvasWrapper& wrapper = usableCanvas(canvas);
    // New terms for the cells: constants of data, or readers of term cells in the main environment and in
    // every scenario copy.
    Impl::Env& impl = *wrapper.env;
    checks::requireIdle(impl);
    const Impl::BuildScope scope(impl);
    // Cells are counted from the block that exists; the term branch is widened to long so that the
    // product below is formed in long.
    const long cells = wrapper.dataBlock ? Impl::elementCountOf(*wrapper.dataBlock)
                                         : static_cast<long>(wrapper.mainBlock->elements.size());
    // Without a scenario environment each cell term is made once. With one, a deterministic canvas
    // counts 2 and any other 1 plus the active scenarios: 12 cells and 100 scenarios give 12 * 101
    // = 1212 terms, against 24 for a deterministic canvas.
    const long copies = impl.scenarioEnv == nullptr ? 1 : 1 + (wrapper.deterministic ? 1 : impl.activeScenarios);
    checks::requireMemoryFor(impl, cells * copies, 1024, "the terms of a canvas");
    std::vector<Term> terms;
    // elementTerms makes the new terms, so it has to follow the memory check. Each one is wrapped
    // with the serial of the canvas, which ties it to the same environment.
    for (Impl::TermWrapper* h : wrapper.elementTerms(N)) terms.emplace_back(h, canvas.envSerial);
    // The lambda names a reference as its return type so that visit hands back the block's own
    // dims; without it the vector would be copied.
    const std::vector<int>& dims =
        wrapper.dataBlock ? std::visit([](const auto& b) -> const std::vector<int>& { return b.dims; },
                                       *wrapper.dataBlock)
                          : wrapper.mainBlock->dims;
    // Read position in the flat list, starting at the first cell. With dims {2, 3} the six terms
    // become two rows, positions 0 to 2 and 3 to 5.
    std::size_t next = 0;
    return Impl::nestRowMajor<N>(terms, dims, next);
}

}  // namespace

// Stands outside the unnamed namespace so that other source files can call it, while the texts
// themselves stay private to this one.
void refuseDeepNesting(bool canvas) {
    throw std::runtime_error(canvas ? canvasTexts.tooDeep : tensorTexts.tooDeep);
}

// The definition is in a source file, so other files can link only to the forms instantiated by
// the macro below.
template <typename Nested>
Tensor Env::tensor(const Nested& list) {
    // Terms go to makeTermTensor. The lambda handles plain data, which needs no builder: its block
    // is moved into a new wrapper.
    return containerFrom<Tensor>(*this, list, tensorTexts, Impl::makeTermTensor, [](Impl::Env& impl, Impl::DataBlock data) {
        return new Impl::TensorWrapper(&impl, std::move(data));
    });
}

template <typename Nested>
Canvas Env::canvas(const Nested& list) {
    // The same split as for tensors, with the canvas texts and the canvas wrapper.
    return containerFrom<Canvas>(*this, list, canvasTexts, Impl::makeTermCanvas, [](Impl::Env& impl, Impl::DataBlock data) {
        return new Impl::CanvasWrapper(&impl, std::move(data));
    });
}

// The 24 forms of each builder: long, double and bool data and terms, one to six levels deep.
#define KALNEVORA_CONTAINER_FORMS(Element)                                            \
    template Tensor Env::tensor(const NestedList<Element, 1>&);                       \
    template Tensor Env::tensor(const NestedList<Element, 2>&);                       \
    template Tensor Env::tensor(const NestedList<Element, 3>&);                       \
    template Tensor Env::tensor(const NestedList<Element, 4>&);                       \
    template Tensor Env::tensor(const NestedList<Element, 5>&);                       \
    template Tensor Env::tensor(const NestedList<Element, 6>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 1>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 2>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 3>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 4>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 5>&);                       \
    template Canvas Env::canvas(const NestedList<Element, 6>&);
// Each of these lines instantiates 12 forms, six depths for both builders. A further element kind
// needs a line of its own, or calls with it compile and then fail to link.
KALNEVORA_CONTAINER_FORMS(long)
KALNEVORA_CONTAINER_FORMS(double)
KALNEVORA_CONTAINER_FORMS(bool)
KALNEVORA_CONTAINER_FORMS(Term)
#undef KALNEVORA_CONTAINER_FORMS

Term Env::index(const std::vector<Term>& indices, const Tensor& tensor) {
    if (env == nullptr) return Term();
    checks::requireIdle(*env);
    const Impl::BuildScope scope(*env);
    // The index terms are resolved before the container, so a foreign index term is reported ahead
    // of an empty or foreign tensor.
    const std::vector<Impl::TermWrapper*> wrappers = wrappersIn(*env, indices, indexForeignMessage, indexEmptyMessage);
    const Impl::TensorWrapper& container =
        containerIn(*env, tensor, "tensor", "Index operator on a tensor of another environment!\n");
    // Has to follow containerIn, since it reads the dimensions through the wrapper.
    checkIndexCount(wrappers, container);
    return checks::termOf(*env, Impl::makeIndex(*env, wrappers, container));
}

// Takes the same steps as the tensor form; the type of the container selects the overload of
// makeIndex.
Term Env::index(const std::vector<Term>& indices, const Canvas& canvas) {
    if (env == nullptr) return Term();
    checks::requireIdle(*env);
    const Impl::BuildScope scope(*env);
    const std::vector<Impl::TermWrapper*> wrappers = wrappersIn(*env, indices, indexForeignMessage, indexEmptyMessage);
    Impl::CanvasWrapper& container =
        containerIn(*env, canvas, "canvas", "Index operator on a canvas of another environment!\n");
    checkIndexCount(wrappers, container);
    return checks::termOf(*env, Impl::makeIndex(*env, wrappers, container));
}

Canvas Env::assignment(const Canvas& canvas, const std::vector<std::vector<Term>>& indices,
                       const std::vector<Term>& values) {
    // Tested before the environment, so a mismatch is refused even on an Env without one. Tuple k
    // belongs to value k: on a canvas of two dimensions, indices {{i, j}, {k, l}} go with two
    // values, the first for (i, j) and the second for (k, l).
    if (values.size() != indices.size()) throw std::runtime_error(assignmentCountMessage);
    // The dimensions are read only from a canvas that still exists; any other is refused below.
    if (canvas.wrapper != nullptr && Impl::Env::isLive(canvas.envSerial))
        for (const auto& tuple : indices)
            if (static_cast<int>(tuple.size()) != canvas.wrapper->dimensionCount)
                throw std::runtime_error(assignmentDimensionMessage);
    Canvas result;
    result.env = this;
    // An ended environment gives back a canvas without a wrapper. Its env pointer is already set,
    // so get on it reaches Env::index, which answers with an empty term.
    if (env == nullptr) return result;
    checks::requireIdle(*env);
    const Impl::BuildScope scope(*env);
    // Here an empty canvas, or one of an ended or foreign environment, is refused; the dimension
    // test above passes over the first two.
    Impl::CanvasWrapper& source = containerIn(*env, canvas, "canvas", assignmentForeignCanvasMessage);
    std::vector<std::vector<Impl::TermWrapper*>> tuples;
    for (const auto& tuple : indices)
        tuples.push_back(wrappersIn(*env, tuple, assignmentForeignTermMessage, assignmentEmptyTermMessage));
    const std::vector<Impl::TermWrapper*> valueWrappers =
        wrappersIn(*env, values, assignmentForeignTermMessage, assignmentEmptyTermMessage);
    // The outcome is returned in a new handle; the handle passed in is const and goes on pointing
    // to its own wrapper.
    result.wrapper = Impl::makeAssignment(*env, source, tuples, valueWrappers);
    result.envSerial = env->serial;
    return result;
}

// ---------------------------------------------------------------- tensor and canvas handles

Term Tensor::get(const std::vector<Term>& indices) const {
    // The handle makes no checks of its own. Index count, ownership and liveness are all tested in
    // Env::index.
    return env != nullptr ? env->index(indices, *this) : Term();
}

// In this and the five methods below, the number in the name fixes N, the nesting depth of the
// result. Each call makes new terms, so a caller that reads many cells should keep the result
// instead of calling again.
std::vector<Term> Canvas::to_1d() const { return elementTermsOf<1>(*this); }
std::vector<std::vector<Term>> Canvas::to_2d() const { return elementTermsOf<2>(*this); }
std::vector<std::vector<std::vector<Term>>> Canvas::to_3d() const { return elementTermsOf<3>(*this); }
std::vector<std::vector<std::vector<std::vector<Term>>>> Canvas::to_4d() const {
    return elementTermsOf<4>(*this);
}
std::vector<std::vector<std::vector<std::vector<std::vector<Term>>>>> Canvas::to_5d() const {
    return elementTermsOf<5>(*this);
}
std::vector<std::vector<std::vector<std::vector<std::vector<std::vector<Term>>>>>> Canvas::to_6d()
    const {
    return elementTermsOf<6>(*this);
}

Term Canvas::get(const std::vector<Term>& indices) const {
    return env != nullptr ? env->index(indices, *this) : Term();
}

// Works through the environment of the canvas wrapper and not through the env pointer of the
// handle, which is merely copied to the result for later calls to get.
Canvas Canvas::slice(const std::vector<int>& dimensions, const std::vector<int>& positions) const {
    const Impl::CanvasWrapper& source = usableCanvas(*this);
    checks::requireIdle(*source.env);
    const Impl::BuildScope scope(*source.env);
    Canvas result;
    result.env = env;
    result.wrapper = source.slice(dimensions, positions);
    // The slice belongs to the same environment as its source, so it carries the same serial and
    // stops being usable when that environment ends.
    result.envSerial = envSerial;
    return result;
}

}  // namespace Nevora

#pragma once

// Grammar of the expression calculator. It recognises one arithmetic
// expression and computes its value while it parses: every rule hands its
// value to the rule that used it, so there is no syntax tree.
//
// The text it sees is already upper-cased by XeCalc::evalString.

#include <cstddef>
#include <map>
#include <string>

// Spirit's character parsers return an optional that GCC wrongly believes
// may be read uninitialised once they are inlined into the rules.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/spirit/include/classic_closure.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_exceptions.hpp>
#include <boost/spirit/include/phoenix1_functions.hpp>
#include <boost/spirit/include/phoenix1_operators.hpp>
#include <boost/spirit/include/phoenix1_primitives.hpp>
#pragma GCC diagnostic pop

class XeCalcParser : public boost::spirit::classic::grammar<XeCalcParser>
{
public:
    using F32 = float;
    using calc_map_t = std::map<std::string, F32>;
    using iterator_t = const char*;
    // Every error the grammar raises: the offending position and its text.
    using error_t = boost::spirit::classic::parser_error<std::string, iterator_t>;

    // Parentheses and function calls nest inside each other by recursion;
    // user text deeper than this is refused as a syntax error instead of
    // running the evaluating thread out of stack.
    static constexpr int MAX_NESTING_DEPTH = 256;

    XeCalcParser(F32& result, const calc_map_t* constants, const calc_map_t* variables)
        : mResult(result), mConstants(constants), mVariables(variables)
    {
    }

    // Value of an identifier: constants first, then variables. Raises
    // "Unknown symbol <name>" (or "Missing constants table") at the end of the name.
    F32 lookupSymbol(iterator_t begin, iterator_t end) const;

    static bool isNotNaN(F32 value);

    // The functions the grammar calls; angles of the trigonometric ones are in degrees.
    static F32 calcSin(F32 x);
    static F32 calcCos(F32 x);
    static F32 calcTan(F32 x);
    static F32 calcAsin(F32 x);
    static F32 calcAcos(F32 x);
    static F32 calcAtan(F32 x);
    static F32 calcSqrt(F32 x);
    static F32 calcLog(F32 x);
    static F32 calcExp(F32 x);
    static F32 calcAbs(F32 x);
    static F32 calcFloor(F32 x);
    static F32 calcCeil(F32 x);
    static F32 calcAtan2(F32 y, F32 x);
    static F32 calcMin(F32 a, F32 b);
    static F32 calcMax(F32 a, F32 b);
    static F32 calcModulus(F32 a, F32 b);
    static F32 calcPower(F32 a, F32 b);

    struct value_closure : boost::spirit::classic::closure<value_closure, F32>
    {
        member1 value;
    };

    // Lazy (phoenix) wrappers so that the rule actions can call the functions above.
    struct UnaryFunction
    {
        template <typename A>
        struct result
        {
            using type = F32;
        };
        F32 (*mFunction)(F32);
        F32 operator()(F32 x) const { return mFunction(x); }
    };

    struct BinaryFunction
    {
        template <typename A, typename B>
        struct result
        {
            using type = F32;
        };
        F32 (*mFunction)(F32, F32);
        F32 operator()(F32 a, F32 b) const { return mFunction(a, b); }
    };

    struct SymbolLookup
    {
        template <typename A, typename B>
        struct result
        {
            using type = F32;
        };
        const XeCalcParser* mParser;
        F32 operator()(iterator_t begin, iterator_t end) const { return mParser->lookupSymbol(begin, end); }
    };

    struct NotNaN
    {
        template <typename A>
        struct result
        {
            using type = bool;
        };
        bool operator()(F32 value) const { return isNotNaN(value); }
    };

    // Wraps a nested expression (inside parentheses or a function call) and
    // counts how deep the nesting is.
    template <typename SubjectT>
    struct NestingGuard
        : public boost::spirit::classic::unary<SubjectT,
                                               boost::spirit::classic::parser<NestingGuard<SubjectT>>>
    {
        using self_t = NestingGuard<SubjectT>;
        using base_t = boost::spirit::classic::unary<SubjectT, boost::spirit::classic::parser<self_t>>;

        template <typename ScannerT>
        struct result
        {
            using type = typename boost::spirit::classic::parser_result<SubjectT, ScannerT>::type;
        };

        NestingGuard(const SubjectT& subject, const XeCalcParser& owner) : base_t(subject), mOwner(owner) {}

        template <typename ScannerT>
        typename boost::spirit::classic::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
        {
            if (mOwner.mDepth >= MAX_NESTING_DEPTH)
            {
                scan.at_end(); // skip blanks: report where the too-deep expression begins
                boost::spirit::classic::throw_(scan.first, std::string("Syntax error"));
            }
            DepthScope scope(mOwner.mDepth);
            return this->subject().parse(scan);
        }

        const XeCalcParser& mOwner;
    };

    // A required element: when it does not match, "Syntax error" is raised
    // where the element was expected (after blanks), not where a partly
    // matched alternative inside it left the scanner (the "-" of "--2").
    template <typename SubjectT>
    struct Required
        : public boost::spirit::classic::unary<SubjectT, boost::spirit::classic::parser<Required<SubjectT>>>
    {
        using self_t = Required<SubjectT>;
        using base_t = boost::spirit::classic::unary<SubjectT, boost::spirit::classic::parser<self_t>>;

        template <typename ScannerT>
        struct result
        {
            using type = typename boost::spirit::classic::parser_result<SubjectT, ScannerT>::type;
        };

        explicit Required(const SubjectT& subject) : base_t(subject) {}

        template <typename ScannerT>
        typename boost::spirit::classic::parser_result<self_t, ScannerT>::type parse(const ScannerT& scan) const
        {
            const typename ScannerT::iterator_t expected = scan.first;
            auto hit = this->subject().parse(scan);
            if (!hit)
            {
                scan.first = expected;
                scan.at_end(); // skip blanks
                boost::spirit::classic::throw_(scan.first, std::string("Syntax error"));
            }
            return hit;
        }
    };

    struct RequiredGenerator
    {
        template <typename SubjectT>
        Required<SubjectT> operator()(const SubjectT& subject) const
        {
            return Required<SubjectT>(subject);
        }
    };

    template <typename ScannerT>
    struct definition
    {
        using value_rule_t = boost::spirit::classic::rule<ScannerT, typename value_closure::context_t>;
        using plain_rule_t = boost::spirit::classic::rule<ScannerT>;

        plain_rule_t statement;
        plain_rule_t identifier;
        value_rule_t expression;
        value_rule_t term;
        value_rule_t power;
        value_rule_t unary_expr;
        value_rule_t factor;
        value_rule_t group;
        value_rule_t one_arg_call;
        value_rule_t two_arg_call;

        explicit definition(const XeCalcParser& self);

        const plain_rule_t& start() const { return statement; }
    };

private:
    struct DepthScope
    {
        explicit DepthScope(int& depth) : mDepth(depth) { ++mDepth; }
        ~DepthScope() { --mDepth; }
        DepthScope(const DepthScope&) = delete;
        DepthScope& operator=(const DepthScope&) = delete;
        int& mDepth;
    };

    template <typename SubjectT>
    NestingGuard<SubjectT> nested(const SubjectT& subject) const
    {
        return NestingGuard<SubjectT>(subject, *this);
    }

    F32& mResult;
    const calc_map_t* mConstants;
    const calc_map_t* mVariables;
    // Rule invocations run through const members; the depth counter is the
    // one piece of parse state kept on the grammar itself.
    mutable int mDepth = 0;
};

template <typename ScannerT>
XeCalcParser::definition<ScannerT>::definition(const XeCalcParser& self)
{
    namespace sp = boost::spirit::classic;
    using phoenix::arg1;
    using phoenix::arg2;
    using phoenix::var;

    const RequiredGenerator syntax_required;
    const sp::assertion<std::string> domain_required(std::string("Domain error"));

    const phoenix::function<UnaryFunction> sin_ = UnaryFunction{&calcSin};
    const phoenix::function<UnaryFunction> cos_ = UnaryFunction{&calcCos};
    const phoenix::function<UnaryFunction> tan_ = UnaryFunction{&calcTan};
    const phoenix::function<UnaryFunction> asin_ = UnaryFunction{&calcAsin};
    const phoenix::function<UnaryFunction> acos_ = UnaryFunction{&calcAcos};
    const phoenix::function<UnaryFunction> atan_ = UnaryFunction{&calcAtan};
    const phoenix::function<UnaryFunction> sqrt_ = UnaryFunction{&calcSqrt};
    const phoenix::function<UnaryFunction> log_ = UnaryFunction{&calcLog};
    const phoenix::function<UnaryFunction> exp_ = UnaryFunction{&calcExp};
    const phoenix::function<UnaryFunction> fabs_ = UnaryFunction{&calcAbs};
    const phoenix::function<UnaryFunction> floor_ = UnaryFunction{&calcFloor};
    const phoenix::function<UnaryFunction> ceil_ = UnaryFunction{&calcCeil};
    const phoenix::function<BinaryFunction> atan2_ = BinaryFunction{&calcAtan2};
    const phoenix::function<BinaryFunction> min_ = BinaryFunction{&calcMin};
    const phoenix::function<BinaryFunction> max_ = BinaryFunction{&calcMax};
    const phoenix::function<BinaryFunction> fmod_ = BinaryFunction{&calcModulus};
    const phoenix::function<BinaryFunction> pow_ = BinaryFunction{&calcPower};
    const phoenix::function<SymbolLookup> lookup_ = SymbolLookup{&self};
    const phoenix::function<NotNaN> not_nan_ = NotNaN{};

    // Numbers are read in double precision, then held as F32.
    const sp::real_parser<double, sp::ureal_parser_policies<double>> number_p;

    identifier = sp::lexeme_d[(sp::alpha_p | '_') >> *(sp::alnum_p | '_')];

    statement = !sp::ch_p('=') >> (expression)[var(self.mResult) = arg1] >> sp::end_p;

    expression = syntax_required(term)[expression.value = arg1]
        >> *(('+' >> syntax_required(term)[expression.value += arg1])
             | ('-' >> syntax_required(term)[expression.value -= arg1]));

    term = power[term.value = arg1]
        >> *(('*' >> syntax_required(power)[term.value *= arg1])
             | ('/' >> syntax_required(power)[term.value /= arg1])
             | ('%' >> syntax_required(power)[term.value = fmod_(term.value, arg1)]));

    power = unary_expr[power.value = arg1]
        >> *('^' >> syntax_required(unary_expr)[power.value = pow_(power.value, arg1)]);

    unary_expr = (!sp::ch_p('+') >> factor[unary_expr.value = arg1])
        | ('-' >> factor[unary_expr.value = -arg1]);

    factor = (number_p[factor.value = arg1]
              | group[factor.value = arg1]
              | one_arg_call[factor.value = arg1]
              | two_arg_call[factor.value = arg1]
              | identifier[factor.value = lookup_(arg1, arg2)])
        >> domain_required(sp::eps_p(not_nan_(factor.value)));

    group = '(' >> self.nested(expression)[group.value = arg1] >> syntax_required(sp::ch_p(')'));

    one_arg_call = (("SIN" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = sin_(arg1)])
                    | ("COS" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = cos_(arg1)])
                    | ("TAN" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = tan_(arg1)])
                    | ("ASIN" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = asin_(arg1)])
                    | ("ACOS" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = acos_(arg1)])
                    | ("ATAN" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = atan_(arg1)])
                    | ("SQRT" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = sqrt_(arg1)])
                    | ("LOG" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = log_(arg1)])
                    | ("EXP" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = exp_(arg1)])
                    | ("ABS" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = fabs_(arg1)])
                    | ("FLR" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = floor_(arg1)])
                    | ("CEIL" >> sp::ch_p('(') >> self.nested(expression)[one_arg_call.value = ceil_(arg1)]))
        >> syntax_required(sp::ch_p(')'));

    two_arg_call = (("ATAN2" >> sp::ch_p('(') >> self.nested(expression)[two_arg_call.value = arg1] >> ','
                     >> self.nested(expression)[two_arg_call.value = atan2_(two_arg_call.value, arg1)])
                    | ("MIN" >> sp::ch_p('(') >> self.nested(expression)[two_arg_call.value = arg1] >> ','
                       >> self.nested(expression)[two_arg_call.value = min_(two_arg_call.value, arg1)])
                    | ("MAX" >> sp::ch_p('(') >> self.nested(expression)[two_arg_call.value = arg1] >> ','
                       >> self.nested(expression)[two_arg_call.value = max_(two_arg_call.value, arg1)]))
        >> syntax_required(sp::ch_p(')'));
}
